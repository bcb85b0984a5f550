// Discovery against the real registry, version library and file system, and
// the two choice pages in real dialogs, with message boxes answered by the
// seam. Fake browsers are PE images written by the tests themselves.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "archive/locator.h"
#include "choices/browser_page.h"
#include "choices/directory_page.h"
#include "choices/discovery.h"
#include "choices/pages.h"
#include "choices/rules.h"
#include "common/bytes.h"
#include "common/memory.h"
#include "common/setup_file.h"
#include "common/setup_state.h"
#include "resources/choices_ids.h"
#include "resources/resource_ids.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- fake files

constexpr DWORD Version(unsigned major, unsigned minor) { return major << 16 | minor; }

// The smallest image that the loader and the version library take for a
// Win32 program: DOS header, PE headers, one .rsrc section whose only
// resource is a VS_VERSIONINFO with the given file version.
std::vector<unsigned char> FakeBrowserImage(DWORD versionMS) {
  // The image is 0x400 bytes: 0x200 of headers followed by one 0x200-byte section. Starting from
  // zeros matters, because the header fields and directory entries that are not written below must
  // read as zero.
  std::vector<unsigned char> f(0x400, 0);
  auto u16 = [&](size_t at, unsigned v) { WriteU16(&f[at], (WORD)v); };
  auto u32 = [&](size_t at, DWORD v) { WriteU32(&f[at], v); };
  f[0] = 'M';
  f[1] = 'Z';
  // The DOS header keeps the offset of the PE headers at 0x3C. Here they follow directly at 0x40.
  u32(0x3C, 0x40);
  memcpy(&f[0x40], "PE\0\0", 4);
  u16(0x44, 0x14C);   // i386
  u16(0x46, 1);       // one section
  u16(0x54, 0xE0);    // optional header size
  u16(0x56, 0x0102);  // executable, 32-bit
  // The optional header starts behind the PE headers' 4-byte signature and the 20-byte file
  // header: 0x40 + 4 + 20 = 0x58. Its size of 0xE0 set above is 96 bytes of fixed fields plus 16
  // data directories of 8 bytes.
  const size_t o = 0x58;
  u16(o, 0x10B);
  u32(o + 8, 0x200);        // initialised data
  u32(o + 20, 0x1000);      // base of code
  u32(o + 24, 0x1000);      // base of data
  u32(o + 28, 0x400000);    // image base
  u32(o + 32, 0x1000);      // section alignment
  u32(o + 36, 0x200);       // file alignment
  u16(o + 40, 4);           // OS version
  u16(o + 48, 4);           // subsystem version
  u32(o + 56, 0x2000);      // image size
  u32(o + 60, 0x200);       // headers size
  u16(o + 68, 2);           // GUI
  u32(o + 72, 0x100000);
  u32(o + 76, 0x1000);
  u32(o + 80, 0x100000);
  u32(o + 84, 0x1000);
  u32(o + 92, 16);          // data directories
  // The version block starts at 0x58 in the section because the tree before it takes that much:
  // three directories of 16 + 8 bytes (0x48) and one data entry of 16. Its 92 bytes are 40 of
  // header and key plus the 52-byte fixed block, so the section uses 0x58 + 92 = 180 bytes.
  const DWORD versionAt = 0x58, versionSize = 92, rsrcSize = versionAt + versionSize;
  // Data directory 2 is the one for resources. It holds an address relative to the image base, and
  // 0x1000 is where the section is mapped, not its file offset.
  u32(o + 96 + 2 * 8, 0x1000);
  u32(o + 96 + 2 * 8 + 4, rsrcSize);
  // The section table follows the optional header: 0x58 + 0xE0 = 0x138.
  const size_t s = 0x138;
  memcpy(&f[s], ".rsrc", 5);
  u32(s + 8, rsrcSize);
  u32(s + 12, 0x1000);
  // Size and position of the section in the file. Both are 0x200, since the section's data begins
  // right after the headers and fills one unit of file alignment.
  u32(s + 16, 0x200);
  u32(s + 20, 0x200);
  u32(s + 36, 0x40000040);  // initialised data, readable
  // Resource tree: type 16 (version) -> id 1 -> language 0x409 -> data.
  const size_t r = 0x200;
  u16(r + 14, 1);
  u32(r + 16, 16);
  // The high bit says that the entry leads to another directory, and the remaining bits are its
  // offset from the start of the section, here 0x18. The entry at 0x44 lacks the bit, so 0x48
  // there is a data entry, the leaf of the tree.
  u32(r + 20, 0x80000018);
  u16(r + 0x18 + 14, 1);
  u32(r + 0x28, 1);
  u32(r + 0x2C, 0x80000030);
  u16(r + 0x30 + 14, 1);
  u32(r + 0x40, 0x409);
  u32(r + 0x44, 0x48);
  // Unlike the offsets inside the tree, a data entry names its data by image-relative address:
  // 0x1000 + 0x58 = 0x1058, which lies at 0x258 in the file.
  u32(r + 0x48, 0x1000 + versionAt);
  u32(r + 0x4C, versionSize);
  const size_t v = r + versionAt;
  u16(v, versionSize);
  u16(v + 2, 52);
  const char key[] = "VS_VERSION_INFO";
  // sizeof counts the terminator, so 16 UTF-16 units are written, from byte 6 up to byte 38. The
  // fixed block must start on a multiple of four, which is why it begins at 40 and two bytes of
  // padding stay zero.
  for (size_t i = 0; i < sizeof key; ++i) u16(v + 6 + 2 * i, key[i]);
  const size_t fixed = v + 40;
  u32(fixed, 0xFEEF04BD);
  u32(fixed + 4, 0x00010000);
  // The high half of the file version goes here and that of the product version goes 8 bytes
  // further on. The low halves stay zero, so Version(4, 70) reads as 4.70.0.0.
  u32(fixed + 8, versionMS);
  u32(fixed + 16, versionMS);
  u32(fixed + 24, 0x3F);
  u32(fixed + 32, 0x40004);
  u32(fixed + 36, 1);
  return f;
}

// A 16-bit Windows program: the offset at 60 leads to "NE".
std::vector<unsigned char> SixteenBitImage() {
  // 0x80 bytes are enough for a reader to follow the offset to 0x40 and find the two signature
  // letters. Nothing else of a 16-bit header is filled in.
  std::vector<unsigned char> f(0x80, 0);
  f[0] = 'M';
  f[1] = 'Z';
  WriteU32(&f[0x3C], 0x40);
  f[0x40] = 'N';
  f[0x41] = 'E';
  return f;
}

std::vector<unsigned char> TextFile() {
  const char text[] = "not a program at all, and no version either";
  // The terminator is left out, so that the file holds just the characters of the text.
  return std::vector<unsigned char>(text, text + sizeof text - 1);
}

// Creates every directory of the path, which ends with a backslash.
void MakeDirectories(const std::string& path) {
  // The search begins at index 3 to step over a root such as "C:\". Each further backslash ends
  // one prefix to create: "C:\a\b\" makes "C:\a", then "C:\a\b". Without the closing backslash the
  // last directory would not be made. Failures for directories that exist already are ignored.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
}

// The buffer starts zeroed, so a call that writes nothing yields an empty string. The tests
// compare directories as exact text, and a temporary path may itself contain short names, hence
// this conversion.
std::string LongPathOf(const std::string& path) {
  char out[MAX_PATH] = {0};
  GetLongPathNameA(path.c_str(), out, MAX_PATH);
  return out;
}

std::string ShortPathOf(const std::string& path) {
  char out[MAX_PATH] = {0};
  GetShortPathNameA(path.c_str(), out, MAX_PATH);
  return out;
}

// A drive root loses its backslash too, "C:\" becoming "C:", so comparisons that may meet a root
// apply this to both sides.
std::string WithoutBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string CurrentDirectory() {
  char out[MAX_PATH] = {0};
  GetCurrentDirectoryA(MAX_PATH, out);
  return out;
}

// ------------------------------------------------------------------ registry

const char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
// Discovery reads the fallback values bsr1 and bsr2 and the previous install directory CurDir from
// this key.
const char kUserKey[] = "Software\\Tovan\\Zephyron\\Main";
const char kBackupKey[] = "Software\\ZephyronChoicesTestBackup";

// Keeps a copy of a key's tree and puts it back at destruction, so that a
// test may change or delete the key.
class SavedKey {
 public:
  // A backup under the same slot may remain from a run that was broken off. It is deleted first
  // because RegCopyTree merges into what is there, and old values would then be restored as if
  // they had belonged to the key.
  SavedKey(HKEY root, const char* path, const char* slot)
      : root_(root), path_(path), backup_(std::string(kBackupKey) + "\\" + slot) {
    RegDeleteTreeA(HKEY_CURRENT_USER, backup_.c_str());
    HKEY key;
    // When the key does not exist, saved_ stays false. The destructor then just deletes whatever
    // the test has created under that path.
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    HKEY backup;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, backup_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &backup,
                        nullptr) == ERROR_SUCCESS) {
      saved_ = RegCopyTreeA(key, nullptr, backup) == ERROR_SUCCESS;
      RegCloseKey(backup);
    }
    RegCloseKey(key);
    if (!saved_) ADD_FAILURE() << "cannot keep a copy of " << path_;
  }
  ~SavedKey() {
    // The tree is deleted before the copy goes back, since copying merges and would leave values
    // in place that the test had added.
    RegDeleteTreeA(root_, path_.c_str());
    if (saved_) {
      HKEY key, backup;
      if (RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
          ERROR_SUCCESS) {
        if (RegOpenKeyExA(HKEY_CURRENT_USER, backup_.c_str(), 0, KEY_READ, &backup) == ERROR_SUCCESS) {
          RegCopyTreeA(backup, nullptr, key);
          RegCloseKey(backup);
        }
        RegCloseKey(key);
      }
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, backup_.c_str());
    // RegDeleteKey refuses a key that still has subkeys. While another SavedKey has its slot below
    // the shared parent this call fails without harm, and the last one to be destroyed removes the
    // parent.
    RegDeleteKeyA(HKEY_CURRENT_USER, kBackupKey);
  }

 private:
  HKEY root_;
  std::string path_, backup_;
  bool saved_ = false;
};

// Creates the key when needed and writes a string value; a null name means the key's default
// value. The assertion leaves this function only, so after a failure the calling test goes on with
// a failure recorded.
void SetValue(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
  RegCloseKey(key);
}

// App Paths has one subkey per executable, whose default value is the full path of the program.
void RegisterAppPath(const char* executable, const std::string& path) {
  SetValue(HKEY_LOCAL_MACHINE, std::string(kAppPaths) + "\\" + executable, nullptr, path);
}

// All fallback values are plain strings under the one user key, and writing the first of them
// creates that key.
void SetUserValue(const char* name, const std::string& value) { SetValue(HKEY_CURRENT_USER, kUserKey, name, value); }

// Wine answers version queries on the minimal images these tests write, when
// they are named "iexplore.exe", from its own built-in program (9.0) unless
// the native file is preferred; the fake browsers must be read as what they
// are.
class PreferNativeExplorer {
 public:
  // Records whether the key and the value existed before setting the override, because the
  // destructor has to tell three situations apart: a value to restore, a key to delete, or one
  // value to take out of an existing key.
  PreferNativeExplorer() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverrides, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      keyExisted_ = true;
      char value[64] = {0};
      // One byte is held back from the query. Registry strings need not be stored with a
      // terminator, and the zeroed last byte supplies one.
      DWORD size = sizeof value - 1;
      if (RegQueryValueExA(key, "iexplore.exe", nullptr, nullptr, (BYTE*)value, &size) == ERROR_SUCCESS) {
        valueExisted_ = true;
        previous_ = value;
      }
      RegCloseKey(key);
    }
    SetValue(HKEY_CURRENT_USER, kOverrides, "iexplore.exe", "native");
  }
  ~PreferNativeExplorer() {
    if (valueExisted_) {
      SetValue(HKEY_CURRENT_USER, kOverrides, "iexplore.exe", previous_);
    } else if (!keyExisted_) {
      // The key was not there before, so it is removed as a whole and not left behind empty.
      RegDeleteKeyA(HKEY_CURRENT_USER, kOverrides);
    } else {
      HKEY key;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
      RegDeleteValueA(key, "iexplore.exe");
      RegCloseKey(key);
    }
  }

 private:
  static constexpr const char* kOverrides = "Software\\Wine\\DllOverrides";
  bool keyExisted_ = false, valueExisted_ = false;
  std::string previous_;
};

// ----------------------------------------------------------------- discovery

class Discovery : public testing::Test {
 protected:
  // The order counts: the state is cleared before buffers are attached to it, the setup file is
  // open before discovery reads from it, and the locator is saved before UseDirectory overwrites
  // it. The registry copies exist already, because the fixture's members are constructed before
  // SetUp runs.
  void SetUp() override {
    ResetSetupState();
    ASSERT_TRUE(CreatePathBuffers());
    // The start-up opens the setup file (here: this test program) before
    // discovery reads its directory.
    ASSERT_EQ(0, OpenSetupFile());
    memcpy(savedLocator_, PayloadLocator, LOCATOR_SIZE);
    // An empty but sound directory: 64 bytes from the start of this test
    // program's own file, no records.
    UseDirectory(0, 0, 64);
    // The machine's own browser registrations and recorded values are removed so that discovery
    // sees just what a test puts there.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "\\netscape.exe").c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "\\iexplore.exe").c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
    base_ = LongPathOf(temp_.path());
  }
  // The locator is global to the test program, so its bytes are put back; otherwise the directory
  // set by one test would reach the tests that run after it.
  void TearDown() override {
    FreeGlobalBlock(&State.ArchiveBlock);
    CloseSetupFile();
    FreePathBuffers();
    memcpy(PayloadLocator, savedLocator_, LOCATOR_SIZE);
  }
  // Patches three locator fields: the number of records, where the directory starts in the file,
  // and its length in bytes. Discovery reads them when it runs, so a test may call this again
  // after SetUp, as the one with a damaged directory does.
  static void UseDirectory(WORD count, DWORD offset, DWORD size) {
    WriteU16(PayloadLocator + HDR_ENTRY_COUNT, count);
    WriteU32(PayloadLocator + HDR_DIRECTORY_OFFSET, offset);
    WriteU32(PayloadLocator + HDR_DIRECTORY_SIZE, size);
  }
  // Writes the file as dir\name below the temporary directory; returns dir
  // as a full path without trailing backslash.
  std::string Place(const std::string& dir, const char* name, const std::vector<unsigned char>& bytes) {
    // base_ ends with a backslash, so names are appended to it directly. The directory is created
    // before the write, and a failed write is reported here rather than showing up later as a
    // browser that was not found.
    std::string full = base_ + dir + "\\";
    MakeDirectories(full);
    EXPECT_TRUE(WriteWholeFile(full + name, bytes)) << full << name;
    return full.substr(0, full.size() - 1);
  }

  // These members are destroyed in reverse order after TearDown: the temporary directory first,
  // then the override, then the user key, and App Paths last. Both SavedKey objects must stay
  // members, since their copies have to be taken before SetUp deletes anything.
  SavedKey appPaths_{HKEY_LOCAL_MACHINE, kAppPaths, "AppPaths"};
  // The whole vendor key is saved, one level above what the tests write, so that restoring also
  // removes parent keys that a test has created.
  SavedKey user_{HKEY_CURRENT_USER, "Software\\Tovan", "User"};
  PreferNativeExplorer native_;
  TempDir temp_;
  std::string base_;
  BYTE savedLocator_[LOCATOR_SIZE];
};

TEST_F(Discovery, ShortNamePathOfNavigatorComesBackInLongNames) {
  std::string dir = Place("Program Files Long\\Netscape Navigator\\Program Dir", "netscape.exe",
                          FakeBrowserImage(Version(3, 0)));
  // The test needs a file system that generates 8.3 names. If short and long form were equal, the
  // lookup would have nothing to resolve, so the test stops there instead of passing emptily.
  std::string shortDir = ShortPathOf(dir);
  ASSERT_NE(dir, shortDir) << "no short names on this file system";
  RegisterAppPath("netscape.exe", shortDir + "\\netscape.exe");

  EXPECT_EQ(0, DiscoverEnvironment());
  // In the mask 1 stands for Navigator and 2 for Explorer. 3 means both.
  EXPECT_EQ(1u, State.BrowserMask);
  EXPECT_STREQ("netscape.exe", State.NavigatorExe);
  EXPECT_EQ(dir, State.NavigatorDir);
  EXPECT_STREQ("", State.ExplorerDir);
  // The executable name has a default even for a browser that was not found, and the page relies
  // on some name being there when the user ticks that browser later.
  EXPECT_STREQ("iexplore.exe", State.ExplorerExe);
}

TEST_F(Discovery, ComponentsTakeTheirStoredCase) {
  std::string dir = Place("Netscape Navigator\\Program", "NetScape.EXE", FakeBrowserImage(Version(4, 0)));
  // Only the directory part is put in capitals; the file name is appended in its original
  // spelling. That lets the test tell apart what is looked up on disk, the directory, from what is
  // copied from the registry, the name.
  std::string upper = dir;
  CharUpperA(&upper[0]);
  RegisterAppPath("netscape.exe", upper + "\\NetScape.EXE");
  DiscoverEnvironment();
  EXPECT_EQ(dir, State.NavigatorDir);
  EXPECT_STREQ("NetScape.EXE", State.NavigatorExe);  // the executable keeps the registered spelling
}

TEST_F(Discovery, LowestVersionsAreAccepted) {
  // IMAGE writes a program with the given version, NO_VERSION a text file under the program's
  // name, and MISSING registers a path whose directory is not even created.
  enum Kind { IMAGE, NO_VERSION, MISSING };
  struct Case {
    const char* executable;
    Kind kind;
    DWORD version;
    bool accepted;
  } cases[] = {
    {"netscape.exe", IMAGE, Version(1, 22), false},
    {"netscape.exe", IMAGE, Version(1, 0xFFFF), false},  // one 32-bit number: the major word rules
    {"netscape.exe", IMAGE, Version(2, 0), true},
    {"netscape.exe", IMAGE, Version(3, 0), true},
    {"iexplore.exe", IMAGE, Version(4, 40), false},
    {"iexplore.exe", IMAGE, Version(4, 69), false},
    {"iexplore.exe", IMAGE, Version(4, 70), true},
    {"iexplore.exe", IMAGE, Version(5, 0), true},
    {"iexplore.exe", IMAGE, Version(3, 0xFFFF), false},
    // No version information, or no file at all: accepted, checked again on the page.
    {"netscape.exe", NO_VERSION, 0, true},
    {"iexplore.exe", MISSING, 0, true},
  };
  // The limits lie at 2.0 for Navigator and 4.70 for Explorer, compared as major << 16 | minor. So
  // 1.65535 is 0x1FFFF and falls below 0x20000, while 4.69 is 0x40045, one short of 0x40046. Zero,
  // which stands for an unknown version, is not treated as old.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " case " + std::to_string(n));
    bool navigator = c.executable[0] == 'n';
    std::string where = "case" + std::to_string(n++);
    std::string dir = base_ + where;
    if (c.kind == IMAGE) dir = Place(where, c.executable, FakeBrowserImage(c.version));
    if (c.kind == NO_VERSION) dir = Place(where, c.executable, TextFile());
    // Both registrations go, not just the one about to be written. Otherwise a browser from an
    // earlier case would still be found and its bit would disturb the mask.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "\\netscape.exe").c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "\\iexplore.exe").c_str());
    RegisterAppPath(c.executable, dir + "\\" + c.executable);
    // Each discovery fills State with an archive block, and the reset starts State afresh. The
    // block and the path buffers are therefore released first, while State still refers to them.
    // On the first pass there is no block yet.
    FreeGlobalBlock(&State.ArchiveBlock);
    FreePathBuffers();
    ResetSetupState();
    ASSERT_TRUE(CreatePathBuffers());

    DiscoverEnvironment();
    DWORD bit = navigator ? 1 : 2;
    // A browser that is too old loses both its bit and its directory, but the executable name
    // checked below is kept in either case.
    EXPECT_EQ(c.accepted ? bit : 0u, State.BrowserMask);
    EXPECT_EQ(c.accepted ? dir : "", navigator ? State.NavigatorDir : State.ExplorerDir);
    EXPECT_STREQ(c.executable, navigator ? State.NavigatorExe : State.ExplorerExe);
    EXPECT_STREQ("", navigator ? State.ExplorerDir : State.NavigatorDir);
  }
}

TEST_F(Discovery, FallbackIsReadOnlyForTheBrowserThatAppPathsLacks) {
  std::string explorer = Place("IE", "iexplore.exe", FakeBrowserImage(Version(4, 70)));
  std::string navigator = Place("Nav\\Program", "netscape.exe", FakeBrowserImage(Version(3, 0)));
  std::string otherExplorer = Place("Other IE", "iexplore.exe", FakeBrowserImage(Version(5, 0)));
  RegisterAppPath("iexplore.exe", explorer + "\\iexplore.exe");
  // The recorded value names the browser's Plugins directory, so the browser directory is its
  // parent. bsr1 belongs to Navigator and bsr2 to Explorer.
  SetUserValue("bsr1", navigator + "\\Plugins");
  SetUserValue("bsr2", otherExplorer + "\\Plugins");

  DiscoverEnvironment();
  EXPECT_EQ(3u, State.BrowserMask);
  EXPECT_EQ(navigator, State.NavigatorDir);
  EXPECT_STREQ("netscape.exe", State.NavigatorExe);
  // bsr2 leads to a valid and newer Explorer, so only precedence of App Paths can explain this
  // result.
  EXPECT_EQ(explorer, State.ExplorerDir);
}

TEST_F(Discovery, BothRegisteredMeansNoFallback) {
  std::string explorer = Place("IE", "iexplore.exe", FakeBrowserImage(Version(4, 70)));
  std::string navigator = Place("Nav", "netscape.exe", FakeBrowserImage(Version(3, 0)));
  RegisterAppPath("iexplore.exe", explorer + "\\iexplore.exe");
  RegisterAppPath("netscape.exe", navigator + "\\netscape.exe");
  // A directory that does not exist would be accepted, as the missing file in the version test
  // shows. If the fallback were read after all, these values would therefore replace the
  // registered directories and the comparisons below would fail.
  SetUserValue("bsr1", base_ + "Elsewhere\\Plugins");
  SetUserValue("bsr2", base_ + "Elsewhere\\Plugins");
  DiscoverEnvironment();
  EXPECT_EQ(navigator, State.NavigatorDir);
  EXPECT_EQ(explorer, State.ExplorerDir);
}

TEST_F(Discovery, RecordedPluginsDirectoryNamesTheBrowser) {
  // The example of a previous install on another drive: nothing there to
  // resolve, no file to version, so the path stays and the browser is taken.
  RegisterAppPath("iexplore.exe", "");
  // The empty registration above makes sure that App Paths exists, without which no fallback is
  // read, yet names no Explorer. What is under test is the cut at the last backslash: "Q:\Plugins"
  // leaves "Q:", and a trailing backslash loses just itself.
  struct Case {
    const char* recorded;
    const char* directory;
    const char* executable;
  } cases[] = {
    {"Q:\\Nav\\Program\\Plugins", "Q:\\Nav\\Program", "netscape.exe"},
    {"Q:\\Plugins", "Q:", "netscape.exe"},
    {"Q:\\Nav\\Program\\", "Q:\\Nav\\Program", "netscape.exe"},
    // Without a backslash the text is kept as read and the default name stays.
    {"netscape", "netscape", "netscape.exe"},
  };
  for (const Case& c : cases) {
    SetUserValue("bsr1", c.recorded);
    FreeGlobalBlock(&State.ArchiveBlock);
    FreePathBuffers();
    ResetSetupState();
    ASSERT_TRUE(CreatePathBuffers());
    DiscoverEnvironment();
    EXPECT_EQ(1u, State.BrowserMask) << c.recorded;
    EXPECT_STREQ(c.directory, State.NavigatorDir) << c.recorded;
    EXPECT_STREQ(c.executable, State.NavigatorExe) << c.recorded;
  }
}

TEST_F(Discovery, RecordedDirectoryOfAnOldNavigatorIsDropped) {
  // Version 1.22 lies below the limit of 2.0, which shows that the version check applies to a
  // recorded directory as well as to a registered one.
  std::string navigator = Place("Nav\\Program", "netscape.exe", FakeBrowserImage(Version(1, 22)));
  SetUserValue("bsr1", navigator + "\\Plugins");
  RegisterAppPath("iexplore.exe", "");
  DiscoverEnvironment();
  EXPECT_EQ(0u, State.BrowserMask);
  EXPECT_STREQ("", State.NavigatorDir);
}

TEST_F(Discovery, WithoutAppPathsNoFallbackIsRead) {
  std::string explorer = Place("IE", "iexplore.exe", FakeBrowserImage(Version(4, 70)));
  std::string navigator = Place("Nav", "netscape.exe", FakeBrowserImage(Version(3, 0)));
  SetUserValue("bsr1", navigator + "\\Plugins");
  SetUserValue("bsr2", explorer + "\\Plugins");
  // The whole key goes, not just the two browser entries. Both recorded browsers are present and
  // new enough, so the empty results below can come only from the absent key. The fixture's saved
  // copy puts the tree back.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAppPaths));

  DiscoverEnvironment();
  EXPECT_EQ(0u, State.BrowserMask);
  EXPECT_STREQ("", State.NavigatorDir);
  EXPECT_STREQ("", State.ExplorerDir);
  EXPECT_STREQ("netscape.exe", State.NavigatorExe);
  EXPECT_STREQ("iexplore.exe", State.ExplorerExe);
}

// The ProgramFilesDir value under HKLM ...\CurrentVersion, set for a test
// and put back as it was.
class ProgramFilesValue {
 public:
  ProgramFilesValue() {
    // Opening for writing under HKEY_LOCAL_MACHINE needs sufficient rights. Without them key_
    // stays null, which usable() reports, and a test that wants to change the value must ask that
    // first.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    DWORD size = sizeof saved_;
    // The type is remembered with the text, so that the destructor can write the value back as the
    // same type, expandable or not.
    had_ = key_ && RegQueryValueExA(key_, "ProgramFilesDir", nullptr, &type_, (BYTE*)saved_, &size) == ERROR_SUCCESS;
  }
  ~ProgramFilesValue() {
    if (!key_) return;
    if (had_) RegSetValueExA(key_, "ProgramFilesDir", 0, type_, (const BYTE*)saved_, lstrlenA(saved_) + 1);
    else RegDeleteValueA(key_, "ProgramFilesDir");
    RegCloseKey(key_);
  }
  bool usable() const { return key_ != nullptr; }
  // Null: no value.
  void Set(const char* value, DWORD type = REG_SZ) {
    // The type can be chosen so that a test may store readable text under a type that discovery
    // should not accept.
    if (!value) RegDeleteValueA(key_, "ProgramFilesDir");
    else RegSetValueExA(key_, "ProgramFilesDir", 0, type, (const BYTE*)value, lstrlenA(value) + 1);
  }
  // What the prefix had: Wine's "C:\Program Files".
  std::string saved() const { return had_ ? saved_ : ""; }

 private:
  static constexpr const char* kWindowsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = REG_SZ;
  char saved_[MAX_PATH] = {};
};

TEST_F(Discovery, ProposedInstallDirectory) {
  ProgramFilesValue programFiles;
  ASSERT_TRUE(programFiles.usable());
  // A value of 243 characters. With the 16 of "\Tovan\Zephyron\" it would come to 259, and the
  // last case of the table expects the drive root instead.
  const std::string tooLong = "C:\\" + std::string(240, 'p');
  // The uninstall entry of an earlier installation (a deployment as SYSTEM
  // leaves it, but not this user's CurDir).
  lstrcpyA(State.UninstallKeyName, "Uninstall\\Zephyron!");
  const char* const kEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zephyron!";
  // The old entry is deleted first in either case, so null leaves no entry at all, while an empty
  // string leaves an entry whose location is empty. Discovery must treat both as no location.
  auto setLocation = [&](const char* location, DWORD type) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEntry);
    if (!location) return;
    HKEY entry;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEntry, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &entry, nullptr));
    RegSetValueExA(entry, "InstallLocation", 0, type, (const BYTE*)location, lstrlenA(location) + 1);
    RegCloseKey(entry);
  };
  // The order of precedence is CurDir, then InstallLocation, then ProgramFilesDir with the
  // product's own folders below it, then the drive root. Whatever wins is proposed with exactly
  // one trailing backslash, also when the stored text ends with one already.
  struct Case {
    bool key;
    const char* curDir;           // null: no value
    const char* programFiles;     // null: no value
    const char* installLocation;  // null: no uninstall entry
    const char* proposed;
  } cases[] = {
    // An earlier installation's directory wins.
    {true, "D:\\Zeph", "C:\\Program Files", nullptr, "D:\\Zeph\\"},
    {true, "D:\\Zeph\\", "C:\\Program Files", nullptr, "D:\\Zeph\\"},
    {true, "E:\\", nullptr, nullptr, "E:\\"},
    {true, "D:\\Zeph", "C:\\Program Files", "E:\\Deployed", "D:\\Zeph\\"},
    // Without this user's value, the folder that the uninstall entry names.
    {true, "", "C:\\Program Files", "E:\\Deployed", "E:\\Deployed\\"},
    {false, nullptr, "C:\\Program Files", "E:\\Deployed\\Zeph", "E:\\Deployed\\Zeph\\"},
    {false, nullptr, "C:\\Program Files", "", "C:\\Program Files\\Tovan\\Zephyron\\"},
    // Else the Program Files directory, as the registry names it.
    {true, "", "C:\\Program Files", nullptr, "C:\\Program Files\\Tovan\\Zephyron\\"},
    {true, nullptr, "C:\\Program Files (x86)", nullptr, "C:\\Program Files (x86)\\Tovan\\Zephyron\\"},
    {false, nullptr, "D:\\Apps\\", nullptr, "D:\\Apps\\Tovan\\Zephyron\\"},
    // Only without a usable value the drive root.
    {false, nullptr, nullptr, nullptr, "c:\\Tovan\\Zephyron\\"},
    {true, "", "", nullptr, "c:\\Tovan\\Zephyron\\"},
    {false, nullptr, tooLong.c_str(), nullptr, "c:\\Tovan\\Zephyron\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.curDir ? c.curDir : "(no CurDir)") + ", " +
                 (c.programFiles ? c.programFiles : "(no ProgramFilesDir)") + ", " +
                 (c.installLocation ? c.installLocation : "(no uninstall entry)"));
    RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
    // An unrelated value creates the key without a CurDir, which separates a key that lacks the
    // value from a key that is absent.
    if (c.key) SetUserValue("Other", "");
    if (c.curDir) SetUserValue("CurDir", c.curDir);
    programFiles.Set(c.programFiles);
    setLocation(c.installLocation, REG_SZ);
    // Old text in the buffer proves that discovery writes a proposal in each case and does not
    // just leave an earlier one standing.
    lstrcpyA(State.InstallDir, "left over");
    DiscoverEnvironment();
    // The state is not reset in this loop, because UninstallKeyName must survive it. Just the
    // archive block is freed, since the next discovery reads a new one.
    FreeGlobalBlock(&State.ArchiveBlock);
    EXPECT_STREQ(c.proposed, State.InstallDir);
  }
  // A value of another type is not a directory.
  RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
  programFiles.Set("C:\\Program Files", REG_BINARY);
  setLocation("E:\\Deployed", REG_BINARY);
  DiscoverEnvironment();
  FreeGlobalBlock(&State.ArchiveBlock);
  EXPECT_STREQ("c:\\Tovan\\Zephyron\\", State.InstallDir);
  // No SavedKey covers the uninstall entry, so the test removes it itself.
  setLocation(nullptr, REG_SZ);
}

TEST_F(Discovery, OwnFileAndItsDirectory) {
  char self[MAX_PATH];
  // The test program plays the part of the setup file, so its own path is what discovery should
  // report as the module and as the path for error messages.
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_EQ(0, DiscoverEnvironment());
  EXPECT_STREQ(self, State.ModulePath);
  EXPECT_STREQ(self, State.ErrorPath);
  EXPECT_NE(nullptr, State.ArchiveDirectory);
  // The fixture's directory has no records, so there is nothing to add up.
  EXPECT_EQ(0u, State.RequiredKB);
}

TEST_F(Discovery, DamagedDirectoryIsReportedAndNotWalked) {
  // One record announced in four bytes: the check refuses it.
  UseDirectory(1, 0, 4);
  // A value that is not zero shows that the failing run clears the total and does not merely leave
  // it alone.
  State.RequiredKB = 12345;
  EXPECT_EQ(44, DiscoverEnvironment());
  EXPECT_EQ(nullptr, State.ArchiveBlock);
  EXPECT_EQ(0u, State.RequiredKB);
  EXPECT_STRNE("", State.ErrorPath);
  // Even when the archive is refused, an install directory is proposed. The temporary
  // ProgramFilesValue reads the machine's value and writes the same one back when it is destroyed.
  EXPECT_STREQ((ProgramFilesValue().saved() + "\\Tovan\\Zephyron\\").c_str(), State.InstallDir);
}

TEST_F(Discovery, QueryFileVersion) {
  std::string dir = Place("v", "a.exe", FakeBrowserImage(0x00040046));
  Place("v", "b.exe", TextFile());
  Place("v", "c.exe", SixteenBitImage());
  // 0x00040046 is 4.70. Zero covers the other three files alike: text, a 16-bit program and no
  // file at all. A caller cannot tell them apart from this result.
  EXPECT_EQ(0x00040046u, QueryFileVersion((dir + "\\a.exe").c_str()));
  EXPECT_EQ(0u, QueryFileVersion((dir + "\\b.exe").c_str()));
  EXPECT_EQ(0u, QueryFileVersion((dir + "\\c.exe").c_str()));
  EXPECT_EQ(0u, QueryFileVersion((dir + "\\missing.exe").c_str()));
  // A fake named like one of Wine's own programs is read as itself (see
  // PreferNativeExplorer).
  Place("v", "iexplore.exe", FakeBrowserImage(0x00040028));
  EXPECT_EQ(0x00040028u, QueryFileVersion((dir + "\\iexplore.exe").c_str()));
}

TEST_F(Discovery, ResolveLongPath) {
  std::string deep = base_ + "Long Directory Name\\Another Long One";
  MakeDirectories(deep + "\\");
  // The long names contain blanks and more than eight characters, so each of them needs a
  // generated short name for the test to mean anything.
  std::string shortDeep = ShortPathOf(deep);
  ASSERT_NE(deep, shortDeep);
  // The function works in place and gives all or nothing: if one component cannot be found, the
  // buffer keeps the text it was given, even where earlier components could have been resolved.
  // The wildcard case shows that a component is not used as a pattern to match other names.
  struct Case {
    std::string given, resolved;
  } cases[] = {
    {shortDeep, deep},
    // A missing last directory leaves everything as given, resolvable or not.
    {shortDeep + "\\Missing", shortDeep + "\\Missing"},
    {shortDeep + "\\Missing\\Deeper", shortDeep + "\\Missing\\Deeper"},
    // Empty components never match.
    {shortDeep + "\\", shortDeep + "\\"},
    {WithoutBackslash(ShortPathOf(base_)) + "\\\\Long Directory Name", WithoutBackslash(ShortPathOf(base_)) + "\\\\Long Directory Name"},
    // A UNC path is looked up from the root of the current drive.
    {"\\\\server\\share\\dir", "\\\\server\\share\\dir"},
    {"C:\\Long*", "C:\\Long*"},
    {"Q:\\Nav", "Q:\\Nav"},
  };
  for (const Case& c : cases) {
    char buffer[PATH_SIZE] = {0};
    // lstrcpyn limits the copy to the buffer and terminates it, which matters here because the
    // length of the temporary path depends on the machine.
    lstrcpynA(buffer, c.given.c_str(), PATH_SIZE);
    ResolveLongPath(buffer);
    EXPECT_EQ(c.resolved, buffer) << c.given;
  }
  // Without a drive the lookup starts at the root of the current drive.
  SetCurrentDirectoryA(base_.c_str());
  // Dropping the first two characters removes the drive, "C:\x" becoming "\x". The current
  // directory was moved to the temporary one just before, so that the current drive is the one on
  // which the path exists.
  std::string rootless = shortDeep.substr(2);
  char buffer[PATH_SIZE] = {0};
  lstrcpynA(buffer, rootless.c_str(), PATH_SIZE);
  ResolveLongPath(buffer);
  EXPECT_EQ(deep.substr(2), buffer);
}

TEST_F(Discovery, ResolveLongPathKeepsWhatWouldNotFit) {
  // Directories made through short names until the long form passes the
  // buffer: the short form still fits, its resolution does not.
  std::string shortDir = WithoutBackslash(ShortPathOf(base_));
  // Counts what the resolved path would measure while shortDir grows much more slowly.
  size_t longLength = WithoutBackslash(base_).size();
  std::vector<std::string> made;
  while (longLength < 300) {
    // The new directory is created through the short form of its parent, because a plain Windows
    // path may not pass MAX_PATH, which the long form does before the loop ends.
    std::string next = shortDir + "\\A Fairly Long Directory Name";
    ASSERT_TRUE(CreateDirectoryA(next.c_str(), nullptr)) << next;
    made.push_back(ShortPathOf(next));
    shortDir = made.back();
    // One backslash and the 28 characters of the name. From a base of 40 characters the loop runs
    // nine times and ends at 301.
    longLength += 29;
  }
  // The input itself has to fit, or the test would check a truncated copy instead of a resolution
  // that is too long.
  ASSERT_LT(shortDir.size(), 250u);
  char buffer[PATH_SIZE] = {0};
  lstrcpynA(buffer, shortDir.c_str(), PATH_SIZE);
  ResolveLongPath(buffer);
  EXPECT_EQ(shortDir, buffer);
  // Deepest first, since RemoveDirectory takes only empty directories, and by the short names,
  // because the long paths exceed what the plain calls accept.
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryA(it->c_str());
}

// ---------------------------------------------------------------- the pages

// Runs a script on a second thread against a modal dialog of this process
// that has the caption, so that the main thread can sit in the dialog's own
// loop. The dialog is cancelled if the script leaves it open.
class DialogDriver {
 public:
  DialogDriver(const char* caption, std::function<void(HWND)> script)
      : caption_(caption), script_(std::move(script)), thread_([this] { Run(); }) {}
  // Waits for the script to end. Scripts write to local variables of the test by reference, so the
  // tests keep the driver in an inner block and compare those variables after it, when the thread
  // can no longer touch them.
  ~DialogDriver() { thread_.join(); }
  bool found() const { return found_; }

  static HWND Find(const std::string& caption) {
    Search search{caption, nullptr};
    EnumWindows(Visit, (LPARAM)&search);
    return search.found;
  }
  // Polls every 20 ms, so 3000 ms means 150 looks, and one more after the last pause.
  static bool WaitGone(HWND w, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      if (!IsWindow(w)) return true;
      Sleep(20);
    }
    return !IsWindow(w);
  }

 private:
  struct Search {
    std::string caption;
    HWND found;
  };
  static BOOL CALLBACK Visit(HWND w, LPARAM p) {
    Search* s = (Search*)p;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char title[128] = {0};
    GetWindowTextA(w, title, sizeof title);
    // The process is compared so that a dialog of another program with the same caption is left
    // alone. The visibility test passes over a dialog that has been created but not yet shown.
    if (pid == GetCurrentProcessId() && IsWindowVisible(w) && s->caption == title) {
      s->found = w;
      // FALSE ends the enumeration, so the topmost match is taken.
      return FALSE;
    }
    return TRUE;
  }
  static BOOL CALLBACK CancelOne(HWND w, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char name[32] = {0};
    GetClassNameA(w, name, sizeof name);
    // "#32770" is the window class of standard dialogs. The message is posted, so this thread does
    // not wait for the dialog to act on it.
    if (pid == GetCurrentProcessId() && IsWindowVisible(w) && std::string(name) == "#32770")
      PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  static void CancelDialogs() {
    // Repeats for about a second, since the dialog may appear late, or closing one dialog may
    // bring up another.
    for (int i = 0; i < 50; ++i) {
      EnumWindows(CancelOne, 0);
      Sleep(20);
    }
  }
  void Run() {
    HWND dialog = nullptr;
    // Looks for the dialog for about five seconds, 250 times 20 ms. The driver is created before
    // the call that opens the dialog, so the first looks normally find nothing.
    for (int i = 0; i < 250 && !dialog; ++i) {
      dialog = Find(caption_);
      if (!dialog) Sleep(20);
    }
    if (!dialog) {
      // Never leave the main thread in a dialog that nobody will close.
      CancelDialogs();
      return;
    }
    found_ = true;
    Sleep(100);  // let the dialog finish its own start
    script_(dialog);
    // A script that closes the dialog has three seconds for it to go. After that it is cancelled,
    // because the main thread would otherwise stay in the modal loop and the test would hang.
    if (!WaitGone(dialog, 3000)) {
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      WaitGone(dialog, 3000);
    }
  }
  std::string caption_;
  std::function<void(HWND)> script_;
  // Set on the driver's thread and read by the test while that thread may still run, hence atomic.
  std::atomic<bool> found_{false};
  // Must stay the last member. Members are initialised in the order of declaration, and the thread
  // starts at once and uses the caption, the script and the flag.
  std::thread thread_;
};

// WM_GETTEXT also reads the text of a control that belongs to another thread, which the scripts
// need. Text beyond 511 characters is cut.
std::string ControlText(HWND control) {
  char text[512] = {0};
  SendMessageA(control, WM_GETTEXT, sizeof text, (LPARAM)text);
  return text;
}

// The click is posted, not sent: a button may open a box or close the dialog, and the script must
// go on without waiting for that.
void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

class Page : public testing::Test {
 protected:
  // Fills the fields of State that the pages use, as the start-up would. If the templates are
  // absent the test is skipped before the frame exists, so TearDown has to cope with null windows.
  void SetUp() override {
    ResetSetupState();
    ASSERT_TRUE(CreatePathBuffers());
    State.Instance = GetModuleHandleA(nullptr);
    LoadStringA(State.Instance, 96, State.AppCaption, 79);
    State.WindowsVersion = 0x0400;
    State.SelChangedMessage = RegisterWindowMessageA("commdlg_LBSelChangedNotify");
    State.FaceBrush = GetSysColorBrush(COLOR_BTNFACE);
    GetCurrentDirectoryA(MAX_PATH, savedDirectory_);
    if (!FindResourceA(State.Instance, MAKEINTRESOURCEA(IDD_DIRECTORY), (LPCSTR)RT_DIALOG))
      GTEST_SKIP() << "the page templates (resources/choices.rc) are not linked into this test program";
    // A plain visible popup serves as the owner of the pages. DialogCentre below is the middle of
    // its 640 by 480 pixels.
    frame_ = CreateWindowExA(0, "STATIC", "frame", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                             State.Instance, nullptr);
    ASSERT_NE(nullptr, frame_);
    State.FrameWindow = frame_;
    State.MainWindow = frame_;
    State.DialogCentre = {320, 240};
    base_ = LongPathOf(temp_.path());
  }
  void TearDown() override {
    // The page goes before its frame, and the font after both, since controls may still use it
    // until their windows are destroyed.
    if (page_) DestroyWindow(page_);
    if (frame_) DestroyWindow(frame_);
    if (State.PageFont) DeleteObject(State.PageFont);
    FreePathBuffers();
    // A page that succeeds makes the chosen directory current. Windows does not delete a directory
    // that is current, so this has to happen before temp_ is destroyed, which follows TearDown.
    SetCurrentDirectoryA(savedDirectory_);
  }
  // The page is created modeless, so the test keeps control and sends it messages directly.
  // PageResult 0 means that the page has not ended. An earlier page must be destroyed by the
  // caller, because its handle is overwritten here.
  void Open(UINT id, DLGPROC procedure) {
    State.PageResult = 0;
    page_ = CreateDialogParamA(State.Instance, MAKEINTRESOURCEA(id), frame_, procedure, 0);
    ASSERT_NE(nullptr, page_);
  }
  // Sends the notification straight to the dialog, so its handler has finished when this returns.
  // It also works for a disabled button, which lets a test check the handler's own guard.
  void Press(int id, int notification = BN_CLICKED) {
    SendMessageA(page_, WM_COMMAND, MAKEWPARAM(id, notification), (LPARAM)GetDlgItem(page_, id));
  }
  std::string Text(int id) { return ControlText(GetDlgItem(page_, id)); }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page_, id)) != 0; }
  bool Checked(int id) { return IsDlgButtonChecked(page_, id) == BST_CHECKED; }

  HWND frame_ = nullptr, page_ = nullptr;
  char savedDirectory_[MAX_PATH];
  PreferNativeExplorer native_;
  TempDir temp_;
  std::string base_;
};

// ----------------------------------------------------------- directory page

class DirectoryPage : public Page {
 protected:
  // Both values are set before the page is created, because it reads them while it initialises.
  void Start(const std::string& installDir, DWORD requiredKB = 1088) {
    lstrcpyA(State.InstallDir, installDir.c_str());
    State.RequiredKB = requiredKB;
    Open(IDD_DIRECTORY, DirectoryPageProc);
  }
  void Type(const std::string& text) { SetDlgItemTextA(page_, IDC_DIR_EDIT, text.c_str()); }
};

TEST_F(DirectoryPage, StartsFromTheProposedDirectory) {
  struct Case {
    std::string installDir, shown, free;
  } cases[] = {
    {base_, WithoutBackslash(base_), ""},
    {"Q:\\", "Q:\\", "?"},  // a drive root keeps its backslash; no such drive
    {"Q:\\Zeph\\", "Q:\\Zeph", "?"},
  };
  for (const Case& c : cases) {
    Start(c.installDir);
    EXPECT_EQ(c.shown, Text(IDC_DIR_EDIT));
    // While the page is open, InstallDir holds the form shown in the edit, without the trailing
    // backslash. Only a drive root keeps it, since "Q:" alone would mean the current directory of
    // that drive.
    EXPECT_EQ(c.shown, State.InstallDir);
    EXPECT_EQ("1088 Kb", Text(IDC_DIR_REQUIRED));
    if (c.free.empty()) {
      EXPECT_NE("?", Text(IDC_DIR_FREE));
      EXPECT_NE(std::string::npos, Text(IDC_DIR_FREE).find(" Kb"));
    } else {
      EXPECT_EQ(c.free, Text(IDC_DIR_FREE));
    }
    DestroyWindow(page_);
    // Cleared so that TearDown does not destroy the same window again.
    page_ = nullptr;
  }
}

TEST_F(DirectoryPage, FreeSpaceFollowsTheEditOnlyWhenItLosesFocus) {
  Start("Q:\\Zeph\\");
  ASSERT_EQ("?", Text(IDC_DIR_FREE));
  Type(base_);
  // A change alone must neither measure nor store: measuring on every keystroke would query
  // half-typed drives and servers.
  Press(IDC_DIR_EDIT, EN_CHANGE);
  EXPECT_EQ("?", Text(IDC_DIR_FREE));
  EXPECT_STREQ("Q:\\Zeph", State.InstallDir);
  Press(IDC_DIR_EDIT, EN_KILLFOCUS);
  EXPECT_NE("?", Text(IDC_DIR_FREE));
  // The text is taken over as it was typed, so the trailing backslash of base_ is still there.
  EXPECT_EQ(base_, State.InstallDir);
}

TEST_F(DirectoryPage, QuitAndBack) {
  // The text typed next is no valid directory, so a button that checked the edit would raise a
  // message.
  Start("C:\\Zeph\\");
  Type("nonsense");
  Press(IDC_QUIT);
  EXPECT_EQ(2, State.PageResult);
  EXPECT_STREQ("C:\\Zeph", State.InstallDir);  // Quit leaves the edit unread
  State.PageResult = 0;
  MessageScript none;
  Press(IDC_BACK);
  EXPECT_EQ(98, State.PageResult);
  EXPECT_STREQ("nonsense", State.InstallDir);  // Back keeps it unchecked
}

// One press of Next: the text typed, the space demanded, the answers given to the message boxes in
// turn, and what is expected. Result 1 means go on to the next page, 0 means stay.
struct NextCase {
  std::string typed;
  DWORD requiredKB;
  std::vector<int> answers;
  std::vector<std::pair<std::string, UINT>> boxes;
  int result;
  std::string installDir;
};

TEST_F(DirectoryPage, NextValidatesInOrder) {
  const std::string existing = base_ + "Existing";
  const std::string clash = base_ + "Clash";
  const std::string clash32 = base_ + "Clash32";
  CreateDirectoryA(existing.c_str(), nullptr);
  CreateDirectoryA(clash.c_str(), nullptr);
  CreateDirectoryA(clash32.c_str(), nullptr);
  // Either of two file names marks a directory that holds the other product. The content does not
  // matter, so one byte is enough.
  WriteWholeFile(clash + "\\kdrsa.bin", {1});
  WriteWholeFile(clash32 + "\\kdrsa32.bin", {1});
  WriteWholeFile(base_ + "plain.txt", {1});
  const std::string invalid = "Invalid directory!";
  const std::string space = "There is not enough disk space in the target directory. Do you want to try anyway?";
  const std::string other =
      "You cannot install Zephyron! and Tovan Kalderra in the same directory. Please enter another location.";
  auto create = [](const std::string& d) {
    return "The directory " + d +
           " does not exist. \n\nDo you want to create it?\n\nIf you choose \"No\", you will have to re-enter a "
           "different location.";
  };
  // A folder that is no one folder below a root: refused before any check.
  auto notBelowRoot = [](const std::string& d) {
    return d + " cannot be the installation folder: it is not a folder below the root of a drive or a share. "
               "Please enter a full path, such as C:\\Program Files\\Tovan\\Zephyron.";
  };
  // The largest measured value, FREE_KB_MOST, is 4294967294, one less than this, so a volume whose
  // size is capped there still counts as too small.
  const DWORD lots = 0xFFFFFFFF;  // more than any measured volume
  // Box types are 0x30 for a warning with OK, 0x24 for a yes/no question and 0x42 for Abort,
  // Retry, Ignore. The table also pins when InstallDir gains its backslash: after a directory is
  // found to exist or Yes was answered, but not after a refused text or No.
  NextCase cases[] = {
    {"", 0, {IDOK}, {{invalid, 0x30}}, 0, ""},
    {"D", 0, {IDOK}, {{invalid, 0x30}}, 0, "D"},
    {"Program", 0, {IDOK}, {{invalid, 0x30}}, 0, "Program"},
    {"D:", 0, {IDOK}, {{invalid, 0x30}}, 0, "D:"},
    {existing, 0, {}, {}, 1, existing + "\\"},
    {existing + "\\", 0, {}, {}, 1, existing + "\\"},
    {clash, 0, {IDOK}, {{other, 0x30}}, 0, clash + "\\"},
    {clash32, 0, {IDOK}, {{other, 0x30}}, 0, clash32 + "\\"},
    // The clash is found before the space is measured.
    {clash, lots, {IDOK}, {{other, 0x30}}, 0, clash + "\\"},
    {existing, lots, {IDABORT}, {{space, 0x42}}, 0, existing + "\\"},
    {existing, lots, {IDCANCEL}, {{space, 0x42}}, 0, existing + "\\"},
    {existing, lots, {IDIGNORE}, {{space, 0x42}}, 1, existing + "\\"},
    {existing, lots, {IDRETRY, IDRETRY, IDIGNORE}, {{space, 0x42}, {space, 0x42}, {space, 0x42}}, 1,
     existing + "\\"},
    // Unknown free space (no such drive, or a server that does not answer)
    // never asks; the existence test follows.
    {"Q:\\Zeph", lots, {IDNO}, {{create("Q:\\Zeph"), 0x24}}, 0, "Q:\\Zeph"},
    {"\\\\nowhere\\share\\Zeph", lots, {IDNO}, {{create("\\\\nowhere\\share\\Zeph"), 0x24}}, 0,
     "\\\\nowhere\\share\\Zeph"},
    // Roots and a drive-relative path are no install folder.
    {"Q:\\", lots, {IDOK}, {{notBelowRoot("Q:\\"), 0x30}}, 0, "Q:\\"},
    {"Q:x", 0, {IDOK}, {{notBelowRoot("Q:x"), 0x30}}, 0, "Q:x"},
    {"\\\\nowhere\\share", lots, {IDOK}, {{notBelowRoot("\\\\nowhere\\share"), 0x30}}, 0, "\\\\nowhere\\share"},
    {"\\\\", 0, {IDOK}, {{notBelowRoot("\\\\"), 0x30}}, 0, "\\\\"},
    // Yes creates the missing directories; a failed creation says so with the backslash.
    {base_ + "A\\B\\C", 0, {IDYES}, {{create(base_ + "A\\B\\C"), 0x24}}, 1, base_ + "A\\B\\C\\"},
    {base_ + "plain.txt\\Sub", 0, {IDYES, IDOK},
     {{create(base_ + "plain.txt\\Sub"), 0x24}, {"Cannot create " + base_ + "plain.txt\\Sub\\!", 0x30}}, 0,
     base_ + "plain.txt\\Sub\\"},
    {"Q:\\New", 0, {IDYES, IDOK}, {{create("Q:\\New"), 0x24}, {"Cannot create Q:\\New\\!", 0x30}}, 0,
     "Q:\\New\\"},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    Start("C:\\Start\\", c.requiredKB);
    Type(c.typed);
    {
      // The script lives just for the press, so its answers cannot leak into the next case. The
      // count is asserted before the loop indexes the boxes.
      MessageScript script(c.answers);
      Press(IDC_NEXT);
      ASSERT_EQ(c.boxes.size(), script.boxes().size());
      for (size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(c.boxes[i].first, script.boxes()[i].text);
        EXPECT_EQ(c.boxes[i].second, script.boxes()[i].type);
        EXPECT_EQ(page_, script.boxes()[i].owner);
      }
    }
    EXPECT_EQ(c.result, State.PageResult);
    EXPECT_EQ(c.installDir, State.InstallDir);
    EXPECT_EQ(c.typed, Text(IDC_DIR_EDIT));  // the edit is never rewritten by a check
    // Going on implies that the install directory has become the current one. The long form is
    // compared because the temporary path may contain short names.
    if (c.result == 1) EXPECT_EQ(WithoutBackslash(LongPathOf(c.installDir)), CurrentDirectory());
    DestroyWindow(page_);
    page_ = nullptr;
  }
  EXPECT_TRUE(DirectoryExists(base_ + "A\\B\\C"));
}

// Lowering the demand has the same effect on the comparison as a volume with more room. A page
// that kept the figure from before the box would ask again without end, since this function
// answers Retry each time.
int RetryAfterSpaceWasFreed(HWND, const char* text, const char*, UINT) {
  // The user makes room, then retries: the page measures again.
  State.RequiredKB = 1;
  return IDRETRY;
}

TEST_F(DirectoryPage, RetryMeasuresAgainAndGoesOnWhenTheSpaceNowSuffices) {
  const std::string existing = base_ + "Existing";
  CreateDirectoryA(existing.c_str(), nullptr);
  Start("C:\\Start\\", 0xFFFFFFFF);
  Type(existing);
  g_messageBoxSeam = RetryAfterSpaceWasFreed;
  Press(IDC_NEXT);
  // The seam is a global pointer and must be cleared, or later message boxes in the program would
  // still reach this function.
  g_messageBoxSeam = nullptr;
  EXPECT_EQ(1, State.PageResult);
  EXPECT_EQ(existing + "\\", State.InstallDir);
}

TEST_F(DirectoryPage, EndedPageNoLongerReadsTheEdit) {
  // The edit has the focus when Enter ends the page; it loses it while the
  // page is torn down (Windows tells the page so on the way; Wine does not,
  // hence the explicit move of the focus), and InstallDir must keep its
  // trailing backslash.
  const std::string existing = base_ + "Existing";
  CreateDirectoryA(existing.c_str(), nullptr);
  Start("C:\\Start\\");
  Type(existing);
  // SetFocus works reliably only for a window in the foreground, and the assertion that follows
  // makes sure the edit really has the focus.
  SetForegroundWindow(frame_);
  SetFocus(GetDlgItem(page_, IDC_DIR_EDIT));
  ASSERT_EQ(GetDlgItem(page_, IDC_DIR_EDIT), GetFocus());
  MessageScript none;
  Press(IDC_NEXT);
  ASSERT_EQ(1, State.PageResult);
  // This makes the edit send EN_KILLFOCUS after PageResult was set. In an open page that
  // notification copies the edit, which has no trailing backslash, into InstallDir.
  SetFocus(frame_);
  DestroyWindow(page_);
  page_ = nullptr;
  EXPECT_EQ(existing + "\\", State.InstallDir);
}

TEST_F(DirectoryPage, QuitWithTheFocusInTheEditDoesNotReadIt) {
  Start("C:\\Start\\");
  Type("typed but abandoned");
  SetForegroundWindow(frame_);
  SetFocus(GetDlgItem(page_, IDC_DIR_EDIT));
  ASSERT_EQ(GetDlgItem(page_, IDC_DIR_EDIT), GetFocus());
  // The result is set to 2 before the focus moves, so the loss of focus that follows must not
  // store the abandoned text.
  Press(IDC_QUIT);
  SetFocus(frame_);
  DestroyWindow(page_);
  page_ = nullptr;
  EXPECT_STREQ("C:\\Start", State.InstallDir);
}

TEST_F(DirectoryPage, CreateDirectoryChain) {
  WriteWholeFile(base_ + "plain.txt", {1});
  // Returns 0 when the whole path exists at the end and 1 when a part could not be made or
  // entered. InstallDir gets its trailing backslash either way, and one that is already there is
  // not doubled.
  struct Case {
    std::string installDir;
    int result;
    std::string afterwards;
  } cases[] = {
    {base_ + "X\\Y\\Z", 0, base_ + "X\\Y\\Z\\"},
    {base_ + "X\\Y\\Z\\W\\", 0, base_ + "X\\Y\\Z\\W\\"},
    {"C:\\", 0, "C:\\"},
    {"Q:\\", 1, "Q:\\"},
    {"Q:\\A\\B", 1, "Q:\\A\\B\\"},
    {base_ + "plain.txt\\Sub", 1, base_ + "plain.txt\\Sub\\"},
    // The first UNC prefix is the server itself, which can never be entered.
    {"\\\\server\\share\\Dir", 1, "\\\\server\\share\\Dir\\"},
  };
  for (const Case& c : cases) {
    lstrcpyA(State.InstallDir, c.installDir.c_str());
    EXPECT_EQ(c.result, CreateDirectoryChain()) << c.installDir;
    EXPECT_EQ(c.afterwards, State.InstallDir);
    // On success the chain ends inside the last directory. Both sides are trimmed because for
    // "C:\" the current directory has a backslash too.
    if (c.result == 0) EXPECT_EQ(WithoutBackslash(LongPathOf(c.afterwards)), WithoutBackslash(CurrentDirectory()));
  }
  EXPECT_TRUE(DirectoryExists(base_ + "X\\Y\\Z\\W"));
}

TEST_F(DirectoryPage, CreateDirectoryChainKeepsWhatItMadeWhenALaterStepFails) {
  // A vertical bar is not allowed in Windows file names, so the third level fails after the first
  // two have been made. There is no rollback.
  lstrcpyA(State.InstallDir, (base_ + "Made\\Deeper\\bad|name\\Sub").c_str());
  EXPECT_EQ(1, CreateDirectoryChain());
  EXPECT_TRUE(DirectoryExists(base_ + "Made\\Deeper"));
  EXPECT_FALSE(DirectoryExists(base_ + "Made\\Deeper\\bad|name"));
}

TEST_F(DirectoryPage, QueryFreeKBAndShowKB) {
  // The directory need not exist, since the question goes to its drive. For a drive that is absent
  // or a server that does not answer, the result is the special value for unknown and not zero,
  // which would read as a full disk.
  EXPECT_NE(FREE_KB_UNKNOWN, QueryFreeKB((base_ + "Missing\\Below").c_str()));  // the drive root is asked
  EXPECT_NE(FREE_KB_UNKNOWN, QueryFreeKB("C:x"));
  EXPECT_EQ(FREE_KB_UNKNOWN, QueryFreeKB("Q:\\Zeph"));
  EXPECT_EQ(FREE_KB_UNKNOWN, QueryFreeKB("\\\\nowhere\\share\\"));
  Start("C:\\Start\\");
  struct Case {
    DWORD kb;
    const char* text;
  } cases[] = {{0, "0 Kb"}, {1088, "1088 Kb"}, {FREE_KB_MOST, "4294967294 Kb"}, {FREE_KB_UNKNOWN, "?"}};
  for (const Case& c : cases) {
    ShowKB(page_, IDC_DIR_FREE, c.kb);
    EXPECT_EQ(c.text, Text(IDC_DIR_FREE));
  }
}

TEST_F(DirectoryPage, PickerTakesTheTypedDirectory) {
  Start(base_);
  char directory[PATH_SIZE] = {0};
  // The buffer is both input and output: the picker opens on this directory and puts the choice
  // back into it.
  lstrcpyA(directory, WithoutBackslash(base_).c_str());
  std::string initial;
  {
    // The driver is made before the call, because BrowseForDirectory returns only when the picker
    // has been closed, and the script on the other thread is what closes it.
    DialogDriver driver("Please select a directory", [&](HWND picker) {
      initial = ControlText(GetDlgItem(picker, IDC_PICKER_EDIT));
      SendMessageA(GetDlgItem(picker, IDC_PICKER_EDIT), WM_SETTEXT, 0, (LPARAM) "D:\\Typed\\Dir");
      Click(picker, IDOK);
    });
    BrowseForDirectory(directory);
    EXPECT_TRUE(driver.found());
  }
  EXPECT_EQ(WithoutBackslash(base_), initial);
  EXPECT_STREQ("D:\\Typed\\Dir", directory);
}

TEST_F(DirectoryPage, PickerCancelAndEmptyOk) {
  Start(base_);
  char directory[PATH_SIZE] = {0};
  lstrcpyA(directory, "C:\\Before");
  {
    DialogDriver driver("Please select a directory", [&](HWND picker) {
      SendMessageA(GetDlgItem(picker, IDC_PICKER_EDIT), WM_SETTEXT, 0, (LPARAM) "D:\\Not\\Taken");
      Click(picker, IDCANCEL);
    });
    BrowseForDirectory(directory);
  }
  EXPECT_STREQ("C:\\Before", directory);
  bool stillOpen = false;
  {
    DialogDriver driver("Please select a directory", [&](HWND picker) {
      SendMessageA(GetDlgItem(picker, IDC_PICKER_EDIT), WM_SETTEXT, 0, (LPARAM) "");
      Click(picker, IDOK);
      // An empty edit must not be accepted, so the picker is expected to be still there after half
      // a second. The script then types a directory and presses OK again, which lets the call
      // return.
      stillOpen = !DialogDriver::WaitGone(picker, 500);
      SendMessageA(GetDlgItem(picker, IDC_PICKER_EDIT), WM_SETTEXT, 0, (LPARAM) "D:\\Second");
      Click(picker, IDOK);
    });
    BrowseForDirectory(directory);
  }
  EXPECT_TRUE(stillOpen);
  EXPECT_STREQ("D:\\Second", directory);
}

TEST_F(DirectoryPage, PickerFollowsTheDirectoryList) {
  CreateDirectoryA((base_ + "Sub Dir").c_str(), nullptr);
  Start(base_);
  char directory[PATH_SIZE] = {0};
  lstrcpyA(directory, WithoutBackslash(base_).c_str());
  std::string shown;
  {
    DialogDriver driver("Please select a directory", [&](HWND picker) {
      HWND list = GetDlgItem(picker, IDC_PICKER_DIRECTORIES);
      int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
      for (int i = 0; i < count; ++i) {
        char item[MAX_PATH] = {0};
        SendMessageA(list, LB_GETTEXT, i, (LPARAM)item);
        // The directory list may show names in a different case than they were created in, so
        // three spellings are tried.
        if (std::string(item).find("sub") != std::string::npos || std::string(item).find("Sub") != std::string::npos ||
            std::string(item).find("SUB") != std::string::npos) {
          SendMessageA(list, LB_SETCURSEL, i, 0);
          // LB_SETCURSEL changes the selection without notifying the parent, so the double click
          // that opens the directory is reported by hand.
          SendMessageA(picker, WM_COMMAND, MAKEWPARAM(IDC_PICKER_DIRECTORIES, LBN_DBLCLK), (LPARAM)list);
          break;
        }
      }
      Sleep(100);
      shown = ControlText(GetDlgItem(picker, IDC_PICKER_EDIT));
      Click(picker, IDOK);
    });
    BrowseForDirectory(directory);
  }
  // Compared without regard to case, for the same reason as in the search. The result below must
  // equal the shown text exactly.
  EXPECT_EQ(0, lstrcmpiA((base_ + "Sub Dir").c_str(), shown.c_str())) << shown;
  EXPECT_EQ(shown, directory);
}

TEST_F(DirectoryPage, BrowseSetsTheEditButNotTheFreeSpace) {
  Start("Q:\\Zeph\\");
  ASSERT_EQ("?", Text(IDC_DIR_FREE));
  {
    DialogDriver driver("Please select a directory", [&](HWND picker) {
      SendMessageA(GetDlgItem(picker, IDC_PICKER_EDIT), WM_SETTEXT, 0, (LPARAM)WithoutBackslash(base_).c_str());
      Click(picker, IDOK);
    });
    // This call blocks in the picker's modal loop until the driver's script has pressed OK.
    Press(IDC_DIR_BROWSE);
  }
  EXPECT_EQ(WithoutBackslash(base_), Text(IDC_DIR_EDIT));
  EXPECT_EQ(WithoutBackslash(base_), State.InstallDir);
  // The chosen directory is on a real drive, so a measurement would have replaced the question
  // mark. It is left for the moment when the edit loses the focus.
  EXPECT_EQ("?", Text(IDC_DIR_FREE));
}

// ------------------------------------------------------------- browser page

class BrowserPage : public Page {
 protected:
  // SHORT_FILE has ten bytes, too few to hold the header offset at 60. FAR_HEADER has that offset
  // set to 0x10000 in a file of 128 bytes. NONE leaves the directory without an executable.
  enum Kind { NONE, WIN32_IMAGE, SIXTEEN_BIT, SHORT_FILE, FAR_HEADER, TEXT };
  // Makes a browser directory below the temporary one: its executable of the
  // kind and version, and a Plugins directory when asked.
  std::string Browser(const std::string& name, const char* executable, Kind kind, DWORD version, bool plugins) {
    std::string dir = base_ + name + "\\";
    MakeDirectories(dir);
    std::vector<unsigned char> bytes;
    switch (kind) {
      case NONE: break;
      case WIN32_IMAGE: bytes = FakeBrowserImage(version); break;
      case SIXTEEN_BIT: bytes = SixteenBitImage(); break;
      case SHORT_FILE: bytes = {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0}; break;
      case FAR_HEADER: bytes = SixteenBitImage(); WriteU32(&bytes[0x3C], 0x10000); break;
      case TEXT: bytes = TextFile(); break;
    }
    if (kind != NONE) WriteWholeFile(dir + executable, bytes);
    if (plugins) CreateDirectoryA((dir + "Plugins").c_str(), nullptr);
    return WithoutBackslash(dir);
  }
  // Sets what discovery would have left behind, including the default executable names, before the
  // page is created and reads it.
  void Start(DWORD mask, const std::string& navigator, const std::string& explorer) {
    State.BrowserMask = mask;
    lstrcpyA(State.NavigatorDir, navigator.c_str());
    lstrcpyA(State.ExplorerDir, explorer.c_str());
    lstrcpyA(State.NavigatorExe, "netscape.exe");
    lstrcpyA(State.ExplorerExe, "iexplore.exe");
    Open(IDD_BROWSERS, BrowserPageProc);
  }
};

TEST_F(BrowserPage, StartsFromWhatDiscoveryFound) {
  const std::string explorer = "C:\\Program Files\\Microsoft Internet\\Explorer";
  Start(2, "", explorer);
  EXPECT_FALSE(Checked(IDC_NAV_CHECK));
  EXPECT_TRUE(Checked(IDC_IE_CHECK));
  EXPECT_EQ("", Text(IDC_NAV_LABEL));
  // The path has 44 characters, more than the 40 the label allows, so a middle component gives way
  // to "...", leaving 29. The shorter paths used below are shown unchanged.
  EXPECT_EQ("C:\\Program Files\\...\\Explorer", Text(IDC_IE_LABEL));
  EXPECT_FALSE(Enabled(IDC_NAV_BROWSE));
  EXPECT_TRUE(Enabled(IDC_IE_BROWSE));
  EXPECT_TRUE(Enabled(IDC_NEXT));
  DestroyWindow(page_);

  Start(3, "C:\\Nav", "C:\\IE");
  EXPECT_TRUE(Checked(IDC_NAV_CHECK) && Checked(IDC_IE_CHECK));
  EXPECT_EQ("C:\\Nav", Text(IDC_NAV_LABEL));
  EXPECT_TRUE(Enabled(IDC_NAV_BROWSE) && Enabled(IDC_IE_BROWSE) && Enabled(IDC_NEXT));
  DestroyWindow(page_);

  Start(0, "", "");
  EXPECT_FALSE(Checked(IDC_NAV_CHECK) || Checked(IDC_IE_CHECK));
  EXPECT_FALSE(Enabled(IDC_NAV_BROWSE) || Enabled(IDC_IE_BROWSE) || Enabled(IDC_NEXT));
}

TEST_F(BrowserPage, TickingFollowsTheMask) {
  Start(2, "", "C:\\IE");
  // The click goes to the real check box, which toggles itself and notifies the page. Press would
  // send the notification alone and leave the tick as it was.
  SendMessageA(GetDlgItem(page_, IDC_IE_CHECK), BM_CLICK, 0, 0);
  EXPECT_EQ(0u, State.BrowserMask);
  EXPECT_FALSE(Enabled(IDC_NEXT));
  EXPECT_FALSE(Enabled(IDC_IE_BROWSE));
  // Clearing the tick drops the bit but not the directory, so ticking the box again needs no new
  // search.
  EXPECT_EQ("C:\\IE", Text(IDC_IE_LABEL));  // the label stays
  SendMessageA(GetDlgItem(page_, IDC_NAV_CHECK), BM_CLICK, 0, 0);
  EXPECT_EQ(1u, State.BrowserMask);
  EXPECT_TRUE(Checked(IDC_NAV_CHECK));
  EXPECT_TRUE(Enabled(IDC_NEXT));
  EXPECT_TRUE(Enabled(IDC_NAV_BROWSE));
  EXPECT_EQ("", Text(IDC_NAV_LABEL));
  MessageScript none;
  Press(IDC_QUIT);
  EXPECT_EQ(2, State.PageResult);
}

TEST_F(BrowserPage, NextWithNothingTickedDoesNothing) {
  Start(0, "", "");
  MessageScript none;
  // Next is disabled here. The message is sent all the same, so the handler has to refuse an empty
  // mask itself.
  Press(IDC_NEXT);
  EXPECT_EQ(0, State.PageResult);
}

TEST_F(BrowserPage, QuitAndBackCheckNothing) {
  // The page ends with the button's own id as its result. Both browsers are ticked with
  // directories that do not exist, so any check would raise a question.
  for (int id : {IDC_QUIT, IDC_BACK}) {
    Start(3, base_ + "nowhere", base_ + "nowhere");
    MessageScript none;
    Press(id);
    EXPECT_EQ(id, State.PageResult);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

// For a ticked browser the checks run in order: executable present, 32-bit, new enough, Plugins
// directory present. A yes to a question only goes on to the following check: a missing Navigator
// answered with yes still stops when Plugins is absent, giving messages 70 and 71.
TEST_F(BrowserPage, NextChecksEachTickedBrowser) {
  struct Setup {
    Kind kind;
    DWORD version;
    bool plugins;
  };
  struct Case {
    const char* what;
    DWORD mask;
    Setup navigator, explorer;
    std::vector<int> answers;
    std::vector<UINT> messages;
    int result;
    // When both browsers pass, this is Explorer's directory, since it is checked last and each
    // check enters the Plugins directory.
    const char* current;  // the Plugins directory left current on success
  } cases[] = {
    {"navigator fine", 1, {WIN32_IMAGE, Version(3, 0), true}, {}, {}, {}, 1, "nav"},
    {"navigator 16-bit", 1, {SIXTEEN_BIT, 0, true}, {}, {IDOK}, {68}, 0, nullptr},
    {"navigator too short for a header", 1, {SHORT_FILE, 0, true}, {}, {IDOK}, {68}, 0, nullptr},
    {"navigator header offset past the end", 1, {FAR_HEADER, 0, true}, {}, {IDOK}, {68}, 0, nullptr},
    {"navigator not a program", 1, {TEXT, 0, true}, {}, {IDOK}, {68}, 0, nullptr},
    {"navigator old, yes", 1, {WIN32_IMAGE, Version(1, 22), true}, {}, {IDYES}, {69}, 1, "nav"},
    {"navigator old, no", 1, {WIN32_IMAGE, Version(1, 22), true}, {}, {IDNO}, {69}, 0, nullptr},
    {"navigator exactly 2.0", 1, {WIN32_IMAGE, Version(2, 0), true}, {}, {}, {}, 1, "nav"},
    {"navigator missing, yes", 1, {NONE, 0, true}, {}, {IDYES}, {70}, 1, "nav"},
    {"navigator missing, no", 1, {NONE, 0, true}, {}, {IDNO}, {70}, 0, nullptr},
    {"navigator missing, yes, no plugins", 1, {NONE, 0, false}, {}, {IDYES, IDOK}, {70, 71}, 0, nullptr},
    {"navigator without plugins", 1, {WIN32_IMAGE, Version(3, 0), false}, {}, {IDOK}, {71}, 0, nullptr},
    {"navigator old but no plugins", 1, {WIN32_IMAGE, Version(1, 22), false}, {}, {IDYES, IDOK}, {69, 71}, 0,
     nullptr},
    {"explorer fine", 2, {}, {WIN32_IMAGE, Version(4, 70), true}, {}, {}, 1, "ie"},
    {"explorer 4.40", 2, {}, {WIN32_IMAGE, Version(4, 40), true}, {IDNO}, {74}, 0, nullptr},
    {"explorer 4.40, yes", 2, {}, {WIN32_IMAGE, Version(4, 40), true}, {IDYES}, {74}, 1, "ie"},
    {"explorer 16-bit", 2, {}, {SIXTEEN_BIT, 0, true}, {IDOK}, {73}, 0, nullptr},
    {"explorer missing", 2, {}, {NONE, 0, true}, {IDNO}, {75}, 0, nullptr},
    {"explorer without plugins", 2, {}, {WIN32_IMAGE, Version(5, 0), false}, {IDOK}, {77}, 0, nullptr},
    {"explorer without version information", 2, {}, {WIN32_IMAGE, 0, true}, {}, {}, 1, "ie"},
    // Both: Navigator first; a stop there leaves Explorer unchecked.
    {"both fine", 3, {WIN32_IMAGE, Version(3, 0), true}, {WIN32_IMAGE, Version(4, 70), true}, {}, {}, 1, "ie"},
    {"navigator yes, explorer fine", 3, {WIN32_IMAGE, Version(1, 22), true}, {WIN32_IMAGE, Version(4, 70), true},
     {IDYES}, {69}, 1, "ie"},
    {"navigator missing yes, explorer fine", 3, {NONE, 0, true}, {WIN32_IMAGE, Version(5, 0), true}, {IDYES},
     {70}, 1, "ie"},
    {"navigator stops, explorer bad too", 3, {SIXTEEN_BIT, 0, true}, {SIXTEEN_BIT, 0, false}, {IDOK}, {68}, 0,
     nullptr},
    {"navigator no, explorer not asked", 3, {WIN32_IMAGE, Version(1, 0), true}, {NONE, 0, false}, {IDNO}, {69}, 0,
     nullptr},
    {"navigator fine, explorer old", 3, {WIN32_IMAGE, Version(3, 0), true}, {WIN32_IMAGE, Version(4, 40), true},
     {IDYES}, {74}, 1, "ie"},
    // An unticked browser is not looked at, however broken.
    {"explorer unticked", 1, {WIN32_IMAGE, Version(3, 0), true}, {SIXTEEN_BIT, 0, false}, {}, {}, 1, "nav"},
  };
  // Indexed by message number, so the table needs 78 entries to reach 77. Numbers that no case
  // expects stay null.
  const char* texts[78] = {};
  texts[68] = "The 32 bit version of Zephyron! doesn't work with a 16 bit version of Netscape Navigator. Please select another directory.";
  texts[69] = "Zephyron! may not work with this version of Netscape Navigator. Do you want to continue?";
  texts[70] = "This program didn't find Netscape Navigator at the specified location. Do you want to continue?";
  texts[71] = "Cannot find the Plugins directory in the directory of Netscape Navigator. Please select another directory.";
  texts[73] = "The 32 bit version of Zephyron! doesn't work with a 16 bit version of Microsoft Internet Explorer. Please select another directory.";
  texts[74] = "Zephyron! may not work with this version of Microsoft Internet Explorer. Do you want to continue?";
  texts[75] = "This program didn't find Microsoft Internet Explorer at the specified location. Do you want to continue?";
  texts[77] = "Cannot find the Plugins directory in the directory of Microsoft Internet Explorer. Please select another directory.";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tag = std::to_string(n++);
    // The numbered tag gives each case fresh directories. With shared ones, an executable or
    // Plugins directory from an earlier case would hide that it is absent in this one.
    std::string nav = Browser("nav" + tag, "netscape.exe", c.navigator.kind, c.navigator.version, c.navigator.plugins);
    std::string ie = Browser("ie" + tag, "iexplore.exe", c.explorer.kind, c.explorer.version, c.explorer.plugins);
    // Starts from a neutral directory, so a match at the end proves that this press of Next
    // changed it.
    SetCurrentDirectoryA("C:\\");
    Start(c.mask, nav, ie);
    {
      MessageScript script(c.answers);
      Press(IDC_NEXT);
      ASSERT_EQ(c.messages.size(), script.boxes().size());
      for (size_t i = 0; i < c.messages.size(); ++i) {
        UINT id = c.messages[i];
        EXPECT_EQ(texts[id], script.boxes()[i].text);
        // These four can be answered with yes and go on, so they use the yes/no question type
        // 0x24. The others stop the page and use the error type 0x10 with just an OK button.
        bool question = id == 69 || id == 70 || id == 74 || id == 75;
        EXPECT_EQ(question ? 0x24u : 0x10u, script.boxes()[i].type) << id;
        EXPECT_EQ("Zephyron! Installer", script.boxes()[i].caption);
        EXPECT_EQ(page_, script.boxes()[i].owner);
      }
    }
    EXPECT_EQ(c.result, State.PageResult);
    // Every check gives its directory back exactly.
    EXPECT_EQ(nav, State.NavigatorDir);
    EXPECT_EQ(ie, State.ExplorerDir);
    EXPECT_EQ(c.mask, State.BrowserMask);
    // Where the page stops, the current directory is not part of the contract and is not compared.
    if (c.current)
      EXPECT_EQ(0, lstrcmpiA((std::string(c.current[0] == 'n' ? nav : ie) + "\\Plugins").c_str(),
                             CurrentDirectory().c_str()));
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(BrowserPage, TickedWithoutDirectoryLooksInTheCurrentOne) {
  std::string here = Browser("here", "netscape.exe", WIN32_IMAGE, Version(3, 0), true);
  // With an empty browser directory the names are looked up relative to the current directory, so
  // it has to be the prepared one when Next is pressed.
  SetCurrentDirectoryA(here.c_str());
  Start(0, "", "");
  SendMessageA(GetDlgItem(page_, IDC_NAV_CHECK), BM_CLICK, 0, 0);
  MessageScript none;
  Press(IDC_NEXT);
  EXPECT_EQ(1, State.PageResult);
  // The directory stays empty and is not filled in with the place where the browser was found.
  EXPECT_STREQ("", State.NavigatorDir);
  EXPECT_EQ(0, lstrcmpiA((here + "\\Plugins").c_str(), CurrentDirectory().c_str()));
}

TEST_F(BrowserPage, PathsTooLongForTheBufferCountAsMissing) {
  // Appending "\netscape.exe" adds 13 characters and "\Plugins" 8, so even the shortest case gives
  // 266 and 261, beyond MAX_PATH. The two boxes are the question about the missing program,
  // answered with yes, and the stop for the missing Plugins directory.
  for (size_t length : {253u, 258u, 259u}) {
    std::string longDir = "C:\\" + std::string(length - 3, 'n');
    Start(1, longDir, "");
    {
      MessageScript script({IDYES, IDOK});
      Press(IDC_NEXT);
      EXPECT_EQ(2u, script.boxes().size()) << length;
    }
    EXPECT_EQ(0, State.PageResult);
    // The directory must come back whole, without a cut end or a remainder of an appended name.
    EXPECT_EQ(longDir, State.NavigatorDir);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(BrowserPage, BrowseKeepsTheExecutableNameAndTakesTheDirectory) {
  // The executable is deliberately named differently from the one in State, to show which part of
  // the picked path is used.
  std::string picked = Browser("Browsers\\Nav", "netscape3.exe", WIN32_IMAGE, Version(3, 0), true);
  Start(1, "C:\\Old\\Nav", "");
  std::string proposed, caption;
  {
    DialogDriver driver("Open", [&](HWND picker) {
      // The file name field has a different control id in the two styles of the common dialog, so
      // the second is tried when the first is absent.
      HWND name = GetDlgItem(picker, 1148);  // cmb13, the explorer-style file name box
      if (!name) name = GetDlgItem(picker, 1152);  // edt1
      proposed = ControlText(name);
      SendMessageA(name, WM_SETTEXT, 0, (LPARAM)(picked + "\\netscape3.exe").c_str());
      Click(picker, IDOK);
    });
    Press(IDC_NAV_BROWSE);
    EXPECT_TRUE(driver.found());
  }
  EXPECT_EQ("netscape.exe", proposed);
  EXPECT_EQ(0, lstrcmpiA(picked.c_str(), State.NavigatorDir)) << State.NavigatorDir;
  EXPECT_STREQ("netscape.exe", State.NavigatorExe);
  char label[PATH_SIZE];
  lstrcpyA(label, State.NavigatorDir);
  // The expected label is computed with the same limit of 40, because the length of the temporary
  // path differs between machines.
  ShortenPath(label, 40);
  EXPECT_EQ(label, Text(IDC_NAV_LABEL));
  // Next looks for the old name in the picked directory.
  MessageScript script({IDNO});
  // The picked directory holds netscape3.exe, while State still says netscape.exe. The question
  // about a missing program is therefore expected, although the user has just chosen an existing
  // file.
  Press(IDC_NEXT);
  ASSERT_EQ(1u, script.boxes().size());
  // Position 0 means that the text begins with these words; a text without them would give npos.
  EXPECT_EQ(0u, script.boxes()[0].text.find("This program didn't find Netscape Navigator"));
}

TEST_F(BrowserPage, BrowseCancelledKeepsTheDirectory) {
  Start(2, "", "C:\\Old\\IE");
  {
    // The script captures nothing it writes to, and the page must leave both the stored directory
    // and its label as they were.
    DialogDriver driver("Open", [&](HWND picker) { Click(picker, IDCANCEL); });
    Press(IDC_IE_BROWSE);
    EXPECT_TRUE(driver.found());
  }
  EXPECT_STREQ("C:\\Old\\IE", State.ExplorerDir);
  EXPECT_EQ("C:\\Old\\IE", Text(IDC_IE_LABEL));
}

}  // namespace
#endif  // _WIN32
