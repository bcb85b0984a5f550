// The installation engine against the real Win32 file system, version library
// and registry under Wine: a small setup file is built in a temporary
// directory, the engine's functions are called directly with a prepared
// State, and the files, list entries, prompts and registry values they leave
// are checked. The file-placement service is answered by a seam, because Wine
// never reports a file in use.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "common/run_ledger.h"
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/bytes.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_file.h"
#include "common/setup_state.h"
#include "common/test_seams.h"
#include "engine/install.h"
#include "engine/placement.h"
#include "engine/registration.h"
#include "engine/replace_list.h"
#include "engine/targets.h"
#include "engine/shared_count.h"
#include "common/shared_dlls.h"
#include "test_support.h"

namespace {

// Builds small setup payloads in memory (DLL images with version resources, stored streams,
// directory records), writes them as a setup file, runs engine functions on them and compares the
// results byte for byte. A placement test first calls Use(), which fills the locator, directory,
// counters and file handle the engine reads, then scripts the answers with FindScript and
// MessageScript, then calls the engine. State, PayloadLocator and the recorded service calls are
// global, so whatever a test changes has to be put back before the next one. TearDown rolls back
// the remaining targets before it drops the directory and the path buffers.
typedef std::vector<BYTE> Bytes;

// Made-up values, not windows created here. The two differ so that a recorded prompt shows which
// owner the engine passed: the progress page during placement, the main window once that page is
// absent.
HWND const kProgressWindow = (HWND)(intptr_t)0x5150;
HWND const kMainWindow = (HWND)(intptr_t)0x4D41;
// These are compared for equality with the recorded box type, so a different icon or button set in
// the engine fails the test.
const UINT kWarning = MB_ICONEXCLAMATION | MB_OK;
const UINT kRetryCancel = MB_ICONEXCLAMATION | MB_RETRYCANCEL;
const UINT kAbortRetryIgnore = MB_ICONEXCLAMATION | MB_ABORTRETRYIGNORE;

// One byte per character and no terminating zero. Expected file contents built with this must
// match the file to its last byte.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Neither helper grows the buffer: the vector must already reach at + 2 or at + 4 bytes. Callers
// size it first and keep only positions, because pointers would not outlive an insert.
void Put16(Bytes* b, size_t at, WORD v) { WriteU16(b->data() + at, v); }
void Put32(Bytes* b, size_t at, DWORD v) { WriteU32(b->data() + at, v); }

// Both ids are numeric. As WORDs they leave the high bit of the 32-bit name field clear, and that
// bit would mark a string name in a resource directory.
struct Resource {
  WORD type;
  WORD name;
  Bytes data;
};

// A resource tree (type -> name -> language 0x409 -> data) for one resource
// of each type, types in ascending order, placed at section address rva.
Bytes ResourceSection(const std::vector<Resource>& resources, DWORD rva) {
  const size_t count = resources.size();
  // A directory is a 16-byte header plus 8 bytes per entry. Each resource then needs two one-entry
  // directories of 24 bytes and a 16-byte data entry. With two resources the root takes 32 bytes
  // and the trees 2 * 64, so the first data starts at 160.
  const size_t rootSize = 16 + 8 * count, perResource = 24 + 24 + 16;
  Bytes b(rootSize + count * perResource, 0);
  // Offset 14 counts the entries with numeric ids; the count of named entries at offset 12 stays
  // zero from the fill.
  Put16(&b, 14, (WORD)count);
  for (size_t i = 0; i < count; ++i) {
    // For the second of two resources (i = 1) this gives typeDir 32 + 64 = 96, nameDir 120 and
    // entry 144.
    const size_t typeDir = rootSize + i * perResource, nameDir = typeDir + 24, entry = nameDir + 24;
    Put32(&b, 16 + 8 * i, resources[i].type);
    // The high bit says that the offset leads to another directory, not to a data entry. Offsets
    // inside the tree count from the start of the section; only the data entry below holds an
    // address relative to the image, which is why rva is added there.
    Put32(&b, 20 + 8 * i, 0x80000000 | (DWORD)typeDir);
    Put16(&b, typeDir + 14, 1);
    Put32(&b, typeDir + 16, resources[i].name);
    Put32(&b, typeDir + 20, 0x80000000 | (DWORD)nameDir);
    Put16(&b, nameDir + 14, 1);
    Put32(&b, nameDir + 16, 0x409);
    Put32(&b, nameDir + 20, (DWORD)entry);
    // The current size is where the data is about to land, so the address has to be stored before
    // the insert. The padding after each insert keeps the next resource on a 4-byte boundary.
    Put32(&b, entry, rva + (DWORD)b.size());
    Put32(&b, entry + 4, (DWORD)resources[i].data.size());
    b.insert(b.end(), resources[i].data.begin(), resources[i].data.end());
    while (b.size() % 4) b.push_back(0);
  }
  return b;
}

// VS_VERSIONINFO without children: lengths, type, "VS_VERSION_INFO",
// padding, then the fixed information.
Bytes VersionResource(DWORD ms, DWORD ls) {
  // The 92 bytes are a 6-byte header, the 15-character key with its zero as UTF-16 (32 bytes), 2
  // bytes of padding to reach offset 40, and 52 bytes of fixed information. The header repeats the
  // two sizes as 92 and 52.
  Bytes v(92, 0);
  Put16(&v, 0, 92);
  Put16(&v, 2, 52);
  const char* key = "VS_VERSION_INFO";
  // The key is widened to UTF-16 at offsets 6 to 35. Its terminator and the padding behind it are
  // already there from the zero fill.
  for (int i = 0; key[i]; ++i) Put16(&v, 6 + 2 * i, (WORD)key[i]);
  Put32(&v, 40, 0xFEEF04BD);
  Put32(&v, 44, 0x00010000);
  Put32(&v, 48, ms);
  Put32(&v, 52, ls);
  Put32(&v, 56, ms);
  Put32(&v, 60, ls);
  Put32(&v, 64, 0x3F);
  Put32(&v, 72, 0x40004);  // VOS_NT_WINDOWS32
  Put32(&v, 76, 2);        // VFT_DLL
  return v;
}

// The string block that holds ids 32 to 47, with only 34's text.
Bytes ReadErrorStringBlock() {
  Bytes b;
  const char* text = "%s: read error!";
  // String tables come in blocks of 16. Each string is a 16-bit length followed by that many
  // UTF-16 units without a terminator, and an unused id is just a zero length. Here 15 empty
  // strings take 30 bytes and the 15-character text takes 2 + 30, so the block has 62 bytes.
  for (int i = 0; i < 16; ++i) {
    if (i != 34 - 32) {
      b.push_back(0);
      b.push_back(0);
      continue;
    }
    size_t n = strlen(text);
    b.push_back((BYTE)n);
    b.push_back(0);
    for (size_t k = 0; k < n; ++k) {
      b.push_back((BYTE)text[k]);
      b.push_back(0);
    }
  }
  return b;
}

// A minimal 32-bit DLL image whose only section holds resources: a version
// resource with this file version (what the version library reads of a real
// module) and, when asked, the string that a failed open of it reports.
Bytes VersionedModule(DWORD ms, DWORD ls, bool withReadErrorString = false) {
  std::vector<Resource> resources;
  // String id 34 lies in block 34 / 16 + 1 = 3 of type 6, the string tables. It has to be pushed
  // before the version resource of type 16, because the root entries must ascend by type.
  if (withReadErrorString) resources.push_back({6, 34 / 16 + 1, ReadErrorStringBlock()});
  resources.push_back({16, 1, VersionResource(ms, ls)});
  // The address passed here must equal the section's virtual address and the resource directory
  // entry set below. The data entries hold image-relative addresses, so a mismatch would send a
  // reader to the wrong bytes.
  const Bytes section = ResourceSection(resources, 0x1000);
  // Rounds up to the 0x200 file alignment. A version resource alone makes a section of 88 + 92 =
  // 180 bytes, which becomes 0x200, so the whole module has 0x400 bytes.
  const DWORD rawSize = (DWORD)((section.size() + 0x1FF) & ~(size_t)0x1FF);
  Bytes pe(0x200 + rawSize, 0);
  std::copy(section.begin(), section.end(), pe.begin() + 0x200);
  pe[0] = 'M';
  pe[1] = 'Z';
  // The PE signature follows the DOS header at once, with no stub between. That fixes the later
  // positions: file header at 0x44 and optional header at 0x58.
  Put32(&pe, 0x3C, 0x40);
  memcpy(pe.data() + 0x40, "PE\0\0", 4);
  Put16(&pe, 0x44, 0x14C);   // i386
  Put16(&pe, 0x46, 1);       // one section
  Put16(&pe, 0x54, 0xE0);    // optional header size
  Put16(&pe, 0x56, 0x2102);  // executable, 32-bit, DLL
  const size_t opt = 0x58;
  // Marks the 32-bit optional header. The entry point at opt + 16 is left zero, so loading the DLL
  // runs no code of its own; MissingSetupFile depends on being able to load this image.
  Put16(&pe, opt + 0, 0x10B);
  Put32(&pe, opt + 8, rawSize);       // initialised data
  Put32(&pe, opt + 20, 0x1000);       // base of code
  Put32(&pe, opt + 24, 0x1000);       // base of data
  Put32(&pe, opt + 28, 0x10000000);   // image base
  Put32(&pe, opt + 32, 0x1000);       // section alignment
  Put32(&pe, opt + 36, 0x200);        // file alignment
  Put16(&pe, opt + 40, 4);            // OS version
  Put16(&pe, opt + 48, 4);            // subsystem version
  // The headers take one page of memory and the section is rounded up to whole pages: a raw size
  // of 0x200 gives 0x1000 + 0x1000 = 0x2000.
  Put32(&pe, opt + 56, 0x1000 + ((rawSize + 0xFFF) & ~0xFFFu));  // image size
  Put32(&pe, opt + 60, 0x200);        // header size
  Put16(&pe, opt + 68, 2);            // GUI
  Put32(&pe, opt + 72, 0x100000);
  Put32(&pe, opt + 76, 0x1000);
  Put32(&pe, opt + 80, 0x100000);
  Put32(&pe, opt + 84, 0x1000);
  Put32(&pe, opt + 92, 16);           // data directories
  // The data directories start at opt + 96 with 8 bytes each, and index 2 is the resource entry.
  // Its size is the unrounded section size, as is the virtual size in the section header below.
  Put32(&pe, opt + 96 + 2 * 8, 0x1000);  // resource directory
  Put32(&pe, opt + 96 + 2 * 8 + 4, (DWORD)section.size());
  // The section table follows the optional header directly, at 0x58 + 0xE0 = 0x138. The zero fill
  // pads the five-character section name to its eight bytes.
  const size_t sec = opt + 0xE0;
  memcpy(pe.data() + sec, ".rsrc", 5);
  Put32(&pe, sec + 8, (DWORD)section.size());
  Put32(&pe, sec + 12, 0x1000);
  Put32(&pe, sec + 16, rawSize);
  Put32(&pe, sec + 20, 0x200);
  Put32(&pe, sec + 36, 0x40000040);  // initialised data, readable
  return pe;
}

// A stored block: a 4-bit header (7, bit 3 for the last block), four
// alignment bits, a 16-bit length, then the bytes.
Bytes Stored(const Bytes& content) {
  // The length goes low byte first and has 16 bits, so content must stay below 65536 bytes. An
  // image of 3001 bytes (0x0BB9) gives 0F B9 0B and then the bytes, three more than the content.
  Bytes s = {0x0F, (BYTE)content.size(), (BYTE)(content.size() >> 8)};
  s.insert(s.end(), content.begin(), content.end());
  return s;
}
// Block type 0 does not exist: the decoder gives 2 before writing a byte.
const Bytes kBrokenStream = {0x00, 0x00};

// Opens a locator block in an uninstaller image; the 26 bytes behind it are the fields that
// HeaderAt reads back.
const BYTE kMarker[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};

// An uninstaller image with empty locator blocks at the given positions.
Bytes UninstallerImage(size_t size, std::vector<size_t> markers) {
  Bytes b(size);
  // Neighbouring bytes of this pattern differ by 13 modulo 256, while the marker begins with two
  // equal bytes. So the pattern cannot contain a marker by accident, and a shifted or cut copy
  // does not compare equal.
  for (size_t i = 0; i < size; ++i) b[i] = (BYTE)(i * 13 + 5);
  for (size_t at : markers) {
    // Each position needs 32 bytes up to the end of the image, since the marker and its zeroed
    // fields are written without a check. Tests that want a marker closer to the end copy it in
    // themselves.
    memcpy(b.data() + at, kMarker, 6);
    std::fill(b.begin() + at + 6, b.begin() + at + 32, 0);
  }
  return b;
}

// One file of the payload. ms and ls go into the directory record, independent of any version
// inside the content. When broken is set, the content is ignored for the stream and kBrokenStream
// is stored.
struct Entry {
  WORD flags;
  std::string name;
  Bytes content;
  DWORD ms, ls;
  bool broken;
};

// Uses one version for both the record and the module's own resource. A file already placed from
// such an entry therefore compares as the same version.
Entry Module(WORD flags, const std::string& name, DWORD ms, DWORD ls) {
  return {flags, name, VersionedModule(ms, ls), ms, ls, false};
}
Entry Plain(WORD flags, const std::string& name, const std::string& content) {
  return {flags, name, Text(content), 0, 0, false};
}
Entry Broken(WORD flags, const std::string& name) { return {flags, name, Bytes(), 0, 0, true}; }

const DWORD kRuntimeMS = 0x00020001, kRuntimeLS = 0x00000007;   // 2.1.0.7
const DWORD kPluginMS = 0x00010004, kPluginLS = 0x00010026;     // 1.4.1.38
const DWORD kProductMS = 0x00010004, kProductLS = 0x00010026;

// Works in place with an explicit length. Used where a module path reported by the system is
// compared and its letter case is not part of the check.
std::string Lower(std::string s) {
  CharLowerBuffA(&s[0], (DWORD)s.size());
  return s;
}

std::string NoSlash(std::string dir) {
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

// An unreadable file gives a visible text, not an empty buffer. A missing file then cannot pass
// for an empty one, and the failure output shows what happened.
Bytes Contents(const std::string& path) {
  Bytes b;
  if (!ReadWholeFile(path, &b)) b = Text("<missing>");
  return b;
}

// Walks strings that lie back to back until it meets an empty one. A null list gives no entries,
// so it can be called on State.ReplaceList when nothing is deferred.
std::vector<std::string> ListEntries(const char* list) {
  std::vector<std::string> out;
  for (const char* e = list; e && *e; e += strlen(e) + 1) out.push_back(e);
  return out;
}

// The directory must end in a backslash, since the pattern is simply appended. Subdirectories are
// left out, so an empty result does not show that no folder remains; tests that care ask
// DirectoryExists. The names are sorted because the search order depends on the file system.
std::vector<std::string> FilesMatching(const std::string& dir, const char* pattern) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

// Holds a file open for reading and lets others only read it, as a program
// that has it open does: it can be copied and probed, not recreated.
class HeldOpen {
 public:
  // The share mode decides what others may still do: FILE_SHARE_READ permits reading and copying,
  // 0 refuses each further open. A failed open shows only through ok(), which tests assert before
  // they rely on the lock.
  HeldOpen(const std::string& path, DWORD share)
      : h_(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() { Release(); }
  void Release() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    // Resetting the handle lets a test release early; the destructor then finds nothing left to
    // close.
    h_ = INVALID_HANDLE_VALUE;
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// What the file-placement service answers, one row per call (the last row
// repeats), and what it was asked.
struct FindAnswer {
  // The bits of the version library's answer: 1 when the current copy is not in the recommended
  // directory, 2 when it is in use. Both may be set together.
  DWORD result;
  std::string current;      // directory of the current copy, without backslash; "" none
  std::string destination;  // recommended directory, without backslash; "" none
};
struct FindCall {
  DWORD flags;
  std::string file, windowsDir, appDir;
  // The buffer sizes the engine offered, copied before the answers are filled in.
  UINT currentLength, destinationLength;
};
// Held outside the class because the seam is a plain function that carries no context of its own.
std::vector<FindAnswer> g_findAnswers;
std::vector<FindCall> g_findCalls;

DWORD ScriptedFind(DWORD flags, LPSTR file, LPSTR windowsDir, LPSTR appDir, LPSTR current, PUINT currentLength,
                   LPSTR destination, PUINT destinationLength) {
  // Recorded before the check for an empty script, so an unexpected call still counts in calls()
  // as well as failing the test.
  g_findCalls.push_back({flags, file, windowsDir, appDir, *currentLength, *destinationLength});
  if (g_findAnswers.empty()) {
    ADD_FAILURE() << "the file-placement service was not expected to be asked";
    return 0;
  }
  // The list already includes this call, so the smaller size is at least 1. With one answer, the
  // third call gives min(3, 1) - 1 = 0 and repeats it; with two answers, the second call takes
  // index 1.
  size_t at = std::min(g_findCalls.size(), g_findAnswers.size()) - 1;
  const FindAnswer& a = g_findAnswers[at];
  // Cuts the text to the size offered and terminates it. The length variables keep the values the
  // engine passed in.
  lstrcpynA(current, a.current.c_str(), *currentLength);
  lstrcpynA(destination, a.destination.c_str(), *destinationLength);
  return a.result;
}

// Installs the answers for as long as the object lives. The answers and the recorded calls are
// global, so two scripts must not overlap: the second would replace the first one's rows and clear
// its calls.
class FindScript {
 public:
  explicit FindScript(std::vector<FindAnswer> answers) {
    g_findAnswers = std::move(answers);
    g_findCalls.clear();
    g_verFindFileSeam = ScriptedFind;
  }
  ~FindScript() { g_verFindFileSeam = nullptr; }
  const std::vector<FindCall>& calls() const { return g_findCalls; }
};

// Compares all four recorded fields. The caption is not a parameter because the prompts checked
// through here are all expected with the same one.
void ExpectBox(const RecordedBox& box, HWND owner, const std::string& text, UINT type) {
  EXPECT_EQ(owner, box.owner);
  EXPECT_EQ(text, box.text);
  EXPECT_EQ("<none>", box.caption);
  EXPECT_EQ(type, box.type);
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before anything else, because Use() and the registry tests write into the locator;
    // TearDown puts it back as its last step.
    memcpy(savedLocator_, PayloadLocator, LOCATOR_SIZE);
    // A failed assertion leaves SetUp at once, so no path is copied when the buffers could not be
    // made.
    ASSERT_TRUE(CreatePathBuffers());
    State.ProgressWindow = kProgressWindow;
    State.MainWindow = kMainWindow;
    lstrcpyA(State.InstallDir, inst_.path().c_str());
  }

  void TearDown() override {
    // The setup file lies in pack_, and while this handle is open the file cannot be deleted with
    // its directory.
    if (State.SetupFileHandle != HFILE_ERROR) _lclose(State.SetupFileHandle);
    State.SetupFileHandle = HFILE_ERROR;
    RollBackTargets();  // whatever a test left, and the lists with it
    // This points into directory_, which dies with the fixture, whereas State lives on.
    State.ArchiveDirectory = nullptr;
    FreePathBuffers();
    memcpy(PayloadLocator, savedLocator_, LOCATOR_SIZE);
  }

  // Writes the setup file (an image, the directory with 16 zero bytes
  // behind it, the streams), fills the locator block, opens the file and
  // prepares the counters, as the transaction does before its first step.
  void Use(const std::vector<Entry>& entries) {
    entries_ = entries;
    // The directory starts right behind this filler image, and the locator records the position.
    // The uninstaller test expects the resulting data offset, 0x180 plus the directory size, in
    // the header it reads back.
    const size_t kImage = 0x180;
    size_t size = 16;
    for (const Entry& e : entries) size += RecordSizeFor(e.flags, (DWORD)e.name.size());
    // Sized in one go before a record is written. records_ and State.ArchiveDirectory keep
    // pointers into this buffer, and a later growth would leave them dangling.
    directory_.assign(size, 0);
    Bytes file(kImage, 0xCC);
    // Only reserves the directory's place. The records need the offsets of the streams, which are
    // known once the streams are appended, so the finished directory is copied in afterwards.
    file.resize(kImage + size, 0);
    size_t at = 0;
    records_.clear();
    for (const Entry& e : entries) {
      Bytes stream = e.broken ? kBrokenStream : Stored(e.content);
      // Offsets count from the start of the setup file. The size must be read before the insert,
      // while it still names the first byte of this stream.
      DWORD offset = (DWORD)file.size();
      file.insert(file.end(), stream.begin(), stream.end());
      records_.push_back(directory_.data() + at);
      // The size field is in kilobytes, rounded up: 4 bytes give 1, 1024 give 1, 3000 give 3, and
      // the empty content of a broken entry gives 0.
      at += WriteDirectoryRecord(directory_.data() + at, e.flags, (WORD)((e.content.size() + 1023) / 1024),
                                 e.name.c_str(), e.ms, e.ls, offset, (DWORD)stream.size());
    }
    std::copy(directory_.begin(), directory_.end(), file.begin() + kImage);
    ASSERT_TRUE(WriteWholeFile(pack_.file("setup.exe"), file));

    WriteU16(PayloadLocator + HDR_ENTRY_COUNT, (WORD)entries.size());
    WriteU32(PayloadLocator + HDR_DIRECTORY_OFFSET, (DWORD)kImage);
    WriteU32(PayloadLocator + HDR_DIRECTORY_SIZE, (DWORD)size);
    WriteU32(PayloadLocator + HDR_DATA_OFFSET, (DWORD)(kImage + size));
    WriteU32(PayloadLocator + HDR_VERSION_MS, kProductMS);
    WriteU32(PayloadLocator + HDR_VERSION_LS, kProductLS);
    WriteU32(PayloadLocator + HDR_LANGUAGE_ID, 0x409);
    // The engine works on this copy in memory, so the RF_INSTALLED marks it sets show up through
    // records_ without reading the file again.
    State.ArchiveDirectory = directory_.data();

    // Use() may run several times in one test; the handle from the earlier call is closed here
    // before the file is opened again.
    if (State.SetupFileHandle != HFILE_ERROR) _lclose(State.SetupFileHandle);
    State.SetupFileHandle = _lopen(pack_.file("setup.exe").c_str(), OF_READ);
    ASSERT_NE(HFILE_ERROR, State.SetupFileHandle);
    // Done is cleared and the total computed for this payload. The tests expect a total of 4 plus
    // the number of records without RF_SUPPORT.
    State.ProgressDone = 0;
    PrepareInstallCounters();
  }

  BYTE* RecordNamed(const std::string& name) {
    // entries_ and records_ run in the same order, so one index serves both. The name must match
    // in case. An unknown name is reported as a failure and the first record is returned, so the
    // caller can go on without a null pointer.
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].name == name) return records_[i];
    ADD_FAILURE() << "no record " << name;
    return records_[0];
  }
  const Bytes& ContentOf(const std::string& name) {
    for (const Entry& e : entries_)
      if (e.name == name) return e.content;
    ADD_FAILURE() << "no entry " << name;
    return entries_[0].content;
  }
  bool Marked(const std::string& name) { return (RecordFlags(RecordNamed(name)) & RF_INSTALLED) != 0; }

  // Whole percent, rounded down: 5 of 10 steps give 50, and 2 of 7 give 28. It needs the total
  // that Use() prepares.
  DWORD ExpectedPercent() const { return State.ProgressDone * 100 / State.ProgressTotal; }

  void Rollback() { RollBackTargets(); }

  BYTE savedLocator_[LOCATOR_SIZE];
  // The setup file and the install directory are kept apart, so a listing of inst_ shows just what
  // the test and the engine put there.
  TempDir pack_, inst_;
  std::vector<Entry> entries_;
  Bytes directory_;
  // Pointers into directory_, one per entry; they hold until the next Use().
  std::vector<BYTE*> records_;
};

// ---------------------------------------------------------------------------
// The version test

TEST_F(EngineTest, CompareFileVersionAgainstRealVersionResources) {
  const std::string name = "kdrs32.dll";
  struct Case {
    const char* what;
    WORD flags;
    DWORD recordMS, recordLS;
    // kWithoutResource puts a plain text file in place: it exists, yet the version library finds
    // nothing in it, and the answer is the same as for no file.
    enum { kNone, kVersioned, kWithoutResource } present;
    DWORD fileMS, fileLS;
    int expected;
  } cases[] = {
    {"present is newer (high half)", 0x0016, kRuntimeMS, kRuntimeLS, Case::kVersioned, 0x00030000, 0, 0},
    {"present is newer (low half)", 0x0016, kRuntimeMS, kRuntimeLS, Case::kVersioned, kRuntimeMS, 8, 0},
    {"same version", 0x0016, kRuntimeMS, kRuntimeLS, Case::kVersioned, kRuntimeMS, kRuntimeLS, 1},
    {"present is older (low half)", 0x0016, kRuntimeMS, kRuntimeLS, Case::kVersioned, kRuntimeMS, 6, 2},
    {"present is older (high half, low half higher)", 0x0016, kRuntimeMS, kRuntimeLS, Case::kVersioned,
     0x00020000, 0xFFFFFFFF, 2},
    {"halves compare unsigned", 0x0010, 0x7FFFFFFF, 0, Case::kVersioned, 0x80000000, 0, 0},
    {"no such file", 0x0016, kRuntimeMS, kRuntimeLS, Case::kNone, 0, 0, 2},
    {"file without version resource", 0x0016, kRuntimeMS, kRuntimeLS, Case::kWithoutResource, 0, 0, 2},
    {"record without RF_VERSIONED, newer file", 0x0006, kRuntimeMS, kRuntimeLS, Case::kVersioned, 0x00090000, 0,
     2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.present == Case::kVersioned) ASSERT_TRUE(WriteWholeFile(dir.file(name), VersionedModule(c.fileMS, c.fileLS)));
    if (c.present == Case::kWithoutResource) ASSERT_TRUE(WriteWholeFile(dir.file(name), Text("no resource here")));
    BYTE record[64];
    WriteDirectoryRecord(record, c.flags, 1, name.c_str(), c.recordMS, c.recordLS, 0, 0);
    // The old text shows that the path is built in each case, even where no file exists or no
    // version is compared.
    lstrcpyA(State.TargetPath, "stale");
    EXPECT_EQ(c.expected, CompareFileVersion(dir.path().c_str(), name.c_str(), record));
    EXPECT_EQ(dir.file(name), std::string(State.TargetPath));
  }
}

TEST_F(EngineTest, CompareFileVersionRefusesAPathTooLongForTheBuffers) {
  BYTE record[64];
  WriteDirectoryRecord(record, 0x0010, 1, "kdrs32.dll", 1, 1, 0, 0);
  // The directory has 3 + 250 + 1 = 254 characters and the name 10, so the joined path would need
  // 264. The answer 2 is the one for "not there", and TargetPath must still end inside its buffer.
  std::string directory = "C:\\" + std::string(250, 'd') + "\\";
  EXPECT_EQ(2, CompareFileVersion(directory.c_str(), "kdrs32.dll", record));
  EXPECT_LT(strlen(State.TargetPath), (size_t)PATH_SIZE);
}

// ---------------------------------------------------------------------------
// Shared components

class SharedPlacementTest : public EngineTest {
 protected:
  enum Copy { kNoCopy, kNewer, kSame, kOlder, kNoResource };

  // Plays the directory that the service recommends in the single-case tests; the table test makes
  // its own for each row.
  TempDir sys_;
};

TEST_F(SharedPlacementTest, OutcomeOfEachDetection) {
  const DWORD kNotDest = 0x1, kInUse = 0x2;
  struct Case {
    const char* what;
    WORD flags;
    Copy copy;
    // Its length is also the expected number of calls to the service. Retry makes the engine ask
    // again: with {kInUse, 0} the first answer brings up the prompt and the second lets the file
    // be written.
    std::vector<DWORD> finds;  // one per detection
    bool destinationGiven;
    // Its length is the expected number of boxes. An empty list therefore claims that the engine
    // decides without asking, as it does for a newer copy, or for an older one in use in another
    // directory.
    std::vector<int> answers;  // to the in-use prompt
    // 0 covers both a written file and a copy that was kept, so written has to tell them apart.
    // Cancel gives -1, and a box that returns 0 gives ERR_NO_MEMORY.
    int result;
    bool written;
  } cases[] = {
    {"no copy anywhere", 0x0016, kNoCopy, {kNotDest}, true, {}, 0, true},
    {"no copy, no destination: the install directory", 0x0016, kNoCopy, {kNotDest}, false, {}, 0, true},
    {"no copy but in use: Cancel", 0x0016, kNoCopy, {kInUse}, true, {IDCANCEL}, -1, false},
    {"newer present", 0x0016, kNewer, {0}, true, {}, 0, false},
    {"newer present and in use", 0x0016, kNewer, {kInUse}, true, {}, 0, false},
    {"same version in use", 0x0016, kSame, {kInUse}, true, {}, 0, false},
    {"same version in use elsewhere", 0x0016, kSame, {kInUse | kNotDest}, true, {}, 0, false},
    {"same version not in use: written again", 0x0016, kSame, {0}, true, {}, 0, true},
    {"older elsewhere, not in use", 0x0016, kOlder, {kNotDest}, true, {}, 0, true},
    {"older in use elsewhere: no prompt", 0x0016, kOlder, {kInUse | kNotDest}, true, {}, 0, true},
    {"older in use: Retry after closing", 0x0016, kOlder, {kInUse, 0}, true, {IDRETRY}, 0, true},
    {"older in use: Retry, still in use, Cancel", 0x0016, kOlder, {kInUse, kInUse}, true, {IDRETRY, IDCANCEL}, -1,
     false},
    {"older in use: no box could be shown", 0x0016, kOlder, {kInUse}, true, {0}, ERR_NO_MEMORY, false},
    {"copy without version resource", 0x0016, kNoResource, {0}, true, {}, 0, true},
    {"record without RF_VERSIONED beats a newer copy", 0x0006, kNewer, {0}, true, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New directories for each row, so a file left by one row cannot satisfy or spoil the checks
    // of the next.
    TempDir sys, cur, inst;
    lstrcpyA(State.InstallDir, inst.path().c_str());
    // One shared record and one support file. Only the first is counted, which makes a total of 4
    // + 1 = 5.
    Use({Module(c.flags, "kdrs32.dll", kRuntimeMS, kRuntimeLS), Plain(0x0001, "logo.bmp", "logo")});
    // The copy found lies in a directory of its own even when the scripted bits say it is at the
    // destination. What the engine writes and what it found can then be checked separately.
    const std::string copyPath = cur.file("kdrs32.dll");
    Bytes copyBefore;
    switch (c.copy) {
      case kNoCopy: break;
      case kNewer: copyBefore = VersionedModule(0x00030000, 0); break;
      case kSame: copyBefore = VersionedModule(kRuntimeMS, kRuntimeLS); break;
      case kOlder: copyBefore = VersionedModule(0x00020000, 3); break;
      case kNoResource: copyBefore = Text("old runtime"); break;
    }
    if (c.copy != kNoCopy) ASSERT_TRUE(WriteWholeFile(copyPath, copyBefore));

    std::vector<FindAnswer> answers;
    for (DWORD f : c.finds)
      answers.push_back({f, c.copy == kNoCopy ? "" : NoSlash(cur.path()), c.destinationGiven ? NoSlash(sys.path()) : ""});
    FindScript find(answers);
    MessageScript boxes(c.answers);

    EXPECT_EQ(c.result, PlaceSharedComponents());

    // Fatal, because a missing or extra call means the decision went another way and the remaining
    // checks would only add noise.
    ASSERT_EQ(c.finds.size(), find.calls().size());
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    for (const FindCall& call : find.calls()) {
      EXPECT_EQ((DWORD)VFFF_ISSHAREDFILE, call.flags);
      EXPECT_EQ("kdrs32.dll", call.file);
      EXPECT_EQ(windows, call.windowsDir);
      // The install directory reaches the service with its trailing backslash, whereas the
      // service's own answers come without one.
      EXPECT_EQ(inst.path(), call.appDir);
      EXPECT_EQ((UINT)PATH_SIZE, call.currentLength);
      EXPECT_EQ((UINT)PATH_SIZE, call.destinationLength);
    }
    ASSERT_EQ(c.answers.size(), boxes.boxes().size());
    for (const RecordedBox& box : boxes.boxes())
      ExpectBox(box, kProgressWindow, "kdrs32.dll in use! Please, close all applications and retry.", kRetryCancel);

    // Without a recommendation from the service, the install directory takes its place.
    const std::string destination = c.destinationGiven ? sys.path() : inst.path();
    if (c.written) {
      // The new file is written with a tilde for the first letter of its extension, kdrs32.~ll for
      // kdrs32.dll, and that name waits in the list for the commit.
      EXPECT_EQ(ContentOf("kdrs32.dll"), Contents(destination + "kdrs32.~ll"));
      EXPECT_EQ(std::vector<std::string>{destination + "kdrs32.~ll"}, ListEntries(State.ReplaceList));
    } else {
      EXPECT_FALSE(FileExists(destination + "kdrs32.~ll"));
      // The list's memory is not even allocated while nothing is deferred, so a null block proves
      // more than an empty list would.
      EXPECT_EQ(nullptr, State.ReplaceBlock);
    }
    // The final name is given only by the commit, and the copy found is not touched.
    EXPECT_FALSE(FileExists(destination + "kdrs32.dll"));
    if (c.copy != kNoCopy) EXPECT_EQ(copyBefore, Contents(copyPath));
    // One step for the one shared record, whatever its outcome; shared records are never marked.
    EXPECT_EQ(1u, State.ProgressDone);
    // One step of five: 1 * 100 / 5 = 20.
    EXPECT_EQ(100u / 5u, State.ProgressPercent);
    EXPECT_FALSE(Marked("kdrs32.dll"));

    // Needed in each round and not just at TearDown: the next row expects a null ReplaceBlock, and
    // a remaining entry would break that.
    RollBackTargets();  // and the deferred list with it
  }
}

TEST_F(SharedPlacementTest, SilentRunWritesAComponentInUseForTheRestart) {
  Use({Module(0x0016, "kdrs32.dll", kRuntimeMS, kRuntimeLS)});
  ASSERT_TRUE(WriteWholeFile(sys_.file("kdrs32.dll"), VersionedModule(0x00020000, 3)));
  // Current and recommended directory are the same here and the copy is in use, the combination
  // that brings up the prompt in a run with windows.
  FindScript find({{0x2, NoSlash(sys_.path()), NoSlash(sys_.path())}});
  MessageScript none;  // the question is answered by the silent table, not shown
  State.Silent = TRUE;
  EXPECT_EQ(0, PlaceSharedComponents());
  // State is global. The checks before this line do not end the test, so the reset is reached even
  // when the result is wrong.
  State.Silent = FALSE;
  EXPECT_EQ(1u, find.calls().size()) << "asked once: no Retry";
  EXPECT_TRUE(none.boxes().empty());
  EXPECT_EQ(ContentOf("kdrs32.dll"), Contents(sys_.file("kdrs32.~ll")));
  EXPECT_EQ(std::vector<std::string>{sys_.file("kdrs32.~ll")}, ListEntries(State.ReplaceList));
}

TEST_F(SharedPlacementTest, NameWithADirectoryPartIsPlacedByItsFileName) {
  // For a shared component the directory part is dropped, both in the question to the service and
  // in the destination. Program files keep theirs, as the test with doc\guide.txt shows.
  Use({Module(0x0016, "sys\\kdrs32.dll", kRuntimeMS, kRuntimeLS)});
  FindScript find({{0x1, "", NoSlash(sys_.path())}});
  MessageScript none;
  EXPECT_EQ(0, PlaceSharedComponents());
  ASSERT_EQ(1u, find.calls().size());
  EXPECT_EQ("kdrs32.dll", find.calls()[0].file);
  EXPECT_EQ(ContentOf("sys\\kdrs32.dll"), Contents(sys_.file("kdrs32.~ll")));
  EXPECT_FALSE(DirectoryExists(sys_.file("sys")));
}

TEST_F(SharedPlacementTest, OnlySharedRecordsAreLookedAtAndCounted) {
  // 0x0002 and 0x0004 each make a record shared on their own, while 0x0001 takes a record out even
  // if it is also shared, as with support.dll.
  Use({Plain(0x0003, "support.dll", "support and shared"), Plain(0x0010, "app.exe", "program"),
       Module(0x0002, "kdrs32.dll", kRuntimeMS, kRuntimeLS), Plain(0x0004, "extra.drv", "driver"),
       Plain(0x0001, "logo.bmp", "logo")});
  EXPECT_EQ(4u + 3u, State.ProgressTotal);  // every record but the two with RF_SUPPORT
  FindScript find({{0x1, "", NoSlash(sys_.path())}});
  MessageScript none;
  EXPECT_EQ(0, PlaceSharedComponents());
  ASSERT_EQ(2u, find.calls().size());
  EXPECT_EQ("kdrs32.dll", find.calls()[0].file);
  EXPECT_EQ("extra.drv", find.calls()[1].file);
  EXPECT_EQ(2u, State.ProgressDone);
  // Two steps of seven, rounded down to 28.
  EXPECT_EQ(200u / 7u, State.ProgressPercent);
  EXPECT_EQ((std::vector<std::string>{sys_.file("kdrs32.~ll"), sys_.file("extra.~rv")}), ListEntries(State.ReplaceList));
  EXPECT_FALSE(FileExists(sys_.file("support.dll")));
  EXPECT_FALSE(FileExists(inst_.file("app.exe")));
}

TEST_F(SharedPlacementTest, TypeOutsideTheTildeTableIsWrittenUnderItsOwnName) {
  // No tilde name exists for this extension, so the final name is used at once and the commit has
  // nothing to rename.
  Use({Plain(0x0016, "kdrs32.cox", "shared control")});
  FindScript find({{0x1, "", NoSlash(sys_.path())}});
  MessageScript none;
  EXPECT_EQ(0, PlaceSharedComponents());
  EXPECT_EQ(Text("shared control"), Contents(sys_.file("kdrs32.cox")));
  EXPECT_EQ(nullptr, State.ReplaceBlock);
}

TEST_F(SharedPlacementTest, FailedExtractionLeavesNoTildeFileAndStopsTheWalk) {
  // The first stream fails in the decoder. Its code comes back unchanged, the second record is not
  // reached (one call to the service), and the failed record has still taken its progress step.
  Use({Broken(0x0016, "kdrs32.dll"), Module(0x0016, "kdrx32.dll", kRuntimeMS, kRuntimeLS)});
  FindScript find({{0x1, "", NoSlash(sys_.path())}});
  MessageScript none;
  EXPECT_EQ(DECODE_BAD_BLOCK, PlaceSharedComponents());
  EXPECT_EQ(std::vector<std::string>{}, FilesMatching(sys_.path(), "*"));
  EXPECT_EQ(nullptr, State.ReplaceBlock);
  EXPECT_EQ(1u, find.calls().size());
  EXPECT_EQ(1u, State.ProgressDone);
}

TEST_F(SharedPlacementTest, CancelOnTheProgressPageStopsBeforeTheRecord) {
  Use({Module(0x0016, "kdrs32.dll", kRuntimeMS, kRuntimeLS)});
  // With no answers scripted, a question to the service would itself fail the test.
  FindScript find({});
  State.PageResult = 2;
  EXPECT_EQ(-1, PlaceSharedComponents());
  EXPECT_EQ(0u, find.calls().size());
  EXPECT_EQ(0u, State.ProgressDone);
}

TEST_F(SharedPlacementTest, StaleTildeFileHeldOpenAndIgnoredIsNotListed) {
  Use({Module(0x0016, "kdrs32.dll", kRuntimeMS, kRuntimeLS)});
  ASSERT_TRUE(WriteWholeFile(sys_.file("kdrs32.~ll"), Text("left by someone")));
  // Read sharing lets the engine see the file but not write over it, which leads to the write
  // protection prompt.
  HeldOpen hold(sys_.file("kdrs32.~ll"), FILE_SHARE_READ);
  ASSERT_TRUE(hold.ok());
  FindScript find({{0x1, "", NoSlash(sys_.path())}});
  MessageScript boxes({IDIGNORE});
  // Ignore counts as success, but the file must not enter the list: it is not this run's, and a
  // listed file would be renamed by a commit or deleted by a discard.
  EXPECT_EQ(0, PlaceSharedComponents());
  // The lock goes first. A discard that wrongly tried to delete the file would then succeed, and
  // the last check would notice it.
  hold.Release();
  ASSERT_EQ(1u, boxes.boxes().size());
  ExpectBox(boxes.boxes()[0], kProgressWindow,
            sys_.file("kdrs32.~ll") + ": Cannot remove this file because it is write protected.", kAbortRetryIgnore);
  EXPECT_EQ(nullptr, State.ReplaceBlock);
  DiscardReplacements();
  EXPECT_EQ(Text("left by someone"), Contents(sys_.file("kdrs32.~ll")));
}

// ---------------------------------------------------------------------------
// The deferred replacements

TEST_F(EngineTest, CommitSchedulesAComponentInUseForTheNextRestart) {
  const char* kKey = "System\\CurrentControlSet\\Control\\Session Manager";
  const char* kValue = "PendingFileRenameOperations";
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WRITE, &key));
  DWORD type = 0, size = 0;
  bool hadValue = RegQueryValueExA(key, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  // The extra byte keeps the buffer non-empty when no value exists. The old contents may hold
  // renames queued by other programs, so they are put back at the end.
  Bytes before(size + 1);
  if (hadValue) RegQueryValueExA(key, kValue, nullptr, &type, before.data(), &size);

  ASSERT_TRUE(WriteWholeFile(inst_.file("kdrs32.dll"), Text("old runtime")));
  ASSERT_TRUE(WriteWholeFile(inst_.file("kdrs32.~ll"), Text("new runtime")));
  ASSERT_TRUE(WriteWholeFile(inst_.file("kdrx32.~ll"), Text("new extra")));
  ASSERT_EQ(0, AddReplacement(inst_.file("kdrs32.~ll").c_str()));
  ASSERT_EQ(0, AddReplacement(inst_.file("kdrx32.~ll").c_str()));
  {
    // Share mode 0 makes it impossible to replace kdrs32.dll, while nothing stands in the way of
    // kdrx32.dll. The inner block ends the lock before the contents are read, since this mode
    // would refuse that as well.
    HeldOpen inUse(inst_.file("kdrs32.dll"), 0);
    ASSERT_TRUE(inUse.ok());
    // Cleared so that a true value afterwards can come only from this commit.
    State.RestartScheduled = FALSE;
    CommitReplacements();
  }
  EXPECT_TRUE(State.RestartScheduled) << "the run ends with 3010";
  State.RestartScheduled = FALSE;
  // Never deleted before its successor takes over; the other one is replaced now.
  EXPECT_EQ(Text("old runtime"), Contents(inst_.file("kdrs32.dll")));
  EXPECT_EQ(Text("new runtime"), Contents(inst_.file("kdrs32.~ll")));
  EXPECT_EQ(Text("new extra"), Contents(inst_.file("kdrx32.dll")));
  EXPECT_FALSE(FileExists(inst_.file("kdrx32.~ll")));

  DWORD pendingSize = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, kValue, nullptr, &type, nullptr, &pendingSize));
  // Two more zero bytes than the value needs, so the walk over the strings ends inside the buffer
  // even if the stored data lacks its final zeros.
  std::vector<char> pending(pendingSize + 2, 0);
  RegQueryValueExA(key, kValue, nullptr, &type, (BYTE*)pending.data(), &pendingSize);
  EXPECT_EQ((DWORD)REG_MULTI_SZ, type);
  std::vector<std::string> strings = ListEntries(pending.data());
  ASSERT_GE(strings.size(), 2u);
  // The source, then the target marked "!" for replace-existing; both as NT paths.
  std::string source = strings[strings.size() - 2], target = strings[strings.size() - 1];
  auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && lstrcmpiA(s.c_str() + s.size() - tail.size(), tail.c_str()) == 0;
  };
  // The first two characters, drive letter and colon, are cut off and only the tail is compared,
  // ignoring case. The spelling of the NT prefix in front does not matter then.
  EXPECT_TRUE(endsWith(source, inst_.path().substr(2) + "kdrs32.~ll")) << source;
  EXPECT_TRUE(endsWith(target, inst_.path().substr(2) + "kdrs32.dll")) << target;
  EXPECT_EQ('!', target[0]) << target;
  // The second component was replaced at once, so no rename of it may wait for the restart.
  for (const std::string& s : strings) EXPECT_EQ(std::string::npos, s.find("kdrx32")) << s;

  if (hadValue) RegSetValueExA(key, kValue, 0, type, before.data(), size);
  else RegDeleteValueA(key, kValue);
  RegCloseKey(key);
}

// ---------------------------------------------------------------------------
// Program files and the plug-in

class ProgramFilesTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base comes first because it creates the path buffers that the copies below write into.
    EngineTest::SetUp();
    ASSERT_TRUE(CreateDirectoryA(nav_.file("Plugins").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(exp_.file("Plugins").c_str(), nullptr));
    // PlaceProgramFiles expects the complete plug-in directory with its backslash. Appending
    // Plugins to a browser's own directory is part of RunInstallation, which these tests do not go
    // through.
    lstrcpyA(State.NavigatorDir, nav_.file("Plugins\\").c_str());
    lstrcpyA(State.ExplorerDir, exp_.file("Plugins\\").c_str());
  }

  std::vector<Entry> Payload() {
    // Later tests rely on this order. The plug-in is the first record to be placed, notes.TXT
    // follows readme.txt, and index 5 is the uninstaller. Five of the seven records are program
    // files; kdrs32.dll is shared and logo.bmp is a support file.
    return {Module(0x0016, "kdrs32.dll", kRuntimeMS, kRuntimeLS),
            Module(0x0010, "npkdr32.dll", kPluginMS, kPluginLS),
            Module(0x0010, "npsa32.exe", 0x00010004, 0x00010026),
            Plain(0x0000, "readme.txt", "read me first"),
            Plain(0x0000, "notes.TXT", "notes"),
            {0x0010, "NpU32.exe", UninstallerImage(3000, {1001}), 0x00010004, 0x00010026, false},
            Plain(0x0001, "logo.bmp", "logo")};
  }
  std::string NavPlugin() { return nav_.file("Plugins\\npkdr32.dll"); }
  std::string ExpPlugin() { return exp_.file("Plugins\\npkdr32.dll"); }

  TempDir nav_, exp_;
};

TEST_F(ProgramFilesTest, OnlyExplorerSelected) {
  Use(Payload());
  // Bit 1 selects Navigator and bit 2 Explorer, so 3 means both and 0 neither.
  State.BrowserMask = 2;
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  EXPECT_EQ(ContentOf("npkdr32.dll"), Contents(ExpPlugin()));
  EXPECT_FALSE(FileExists(NavPlugin()));
  EXPECT_FALSE(FileExists(inst_.file("npkdr32.dll")));
  for (const char* name : {"npsa32.exe", "readme.txt", "notes.TXT", "NpU32.exe"}) {
    EXPECT_EQ(ContentOf(name), Contents(inst_.file(name))) << name;
    EXPECT_TRUE(Marked(name)) << name;
  }
  EXPECT_TRUE(Marked("npkdr32.dll"));
  EXPECT_FALSE(Marked("kdrs32.dll"));
  EXPECT_FALSE(FileExists(inst_.file("kdrs32.dll")));
  EXPECT_FALSE(FileExists(inst_.file("logo.bmp")));
  // The second name has its extension in capitals, so this also shows that the match ignores case.
  EXPECT_STREQ("notes.TXT", State.ReadmeName);  // the last text entry wins
  // Five steps of 4 + 6 = 10: shared and support records take none here.
  EXPECT_EQ(5u, State.ProgressDone);
  EXPECT_EQ(4u + 6u, State.ProgressTotal);
  EXPECT_EQ(ExpectedPercent(), State.ProgressPercent);
}

TEST_F(ProgramFilesTest, NoBrowserSelected) {
  Use(Payload());
  State.BrowserMask = 0;
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  EXPECT_FALSE(FileExists(NavPlugin()));
  EXPECT_FALSE(FileExists(ExpPlugin()));
  // The mark stands for a file that this run wrote, and with no browser selected the plug-in is
  // written nowhere.
  EXPECT_FALSE(Marked("npkdr32.dll"));
  EXPECT_EQ(5u, State.ProgressDone);  // the plug-in record still takes its step
}

TEST_F(ProgramFilesTest, PluginNameInCapitalsIsWrittenAsTheFixedName) {
  Use({Module(0x0010, "NPKDR32.DLL", kPluginMS, kPluginLS)});
  State.BrowserMask = 1;
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  // The listing gives the name as stored on disk, where FileExists would accept either case. The
  // mark still goes to the record with the capitals.
  EXPECT_EQ(std::vector<std::string>{"npkdr32.dll"}, FilesMatching(nav_.file("Plugins\\"), "*"));
  EXPECT_FALSE(FileExists(inst_.file("NPKDR32.DLL")));
  EXPECT_TRUE(Marked("NPKDR32.DLL"));
}

TEST_F(ProgramFilesTest, NewerPluginInNavigatorIsKeptAndSurvivesTheRollback) {
  Use(Payload());
  State.BrowserMask = 3;
  const Bytes newer = VersionedModule(0x00020000, 0);
  ASSERT_TRUE(WriteWholeFile(NavPlugin(), newer));
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  EXPECT_EQ(newer, Contents(NavPlugin()));
  EXPECT_EQ(ContentOf("npkdr32.dll"), Contents(ExpPlugin()));
  EXPECT_TRUE(Marked("npkdr32.dll"));
  Rollback();
  EXPECT_EQ(newer, Contents(NavPlugin()));
  EXPECT_FALSE(FileExists(ExpPlugin()));
  EXPECT_EQ(std::vector<std::string>{}, FilesMatching(inst_.path(), "*"));
}

TEST_F(ProgramFilesTest, NewerProgramFileIsKeptAndNotMarked) {
  Use(Payload());
  const Bytes newer = VersionedModule(0x00010005, 0);
  ASSERT_TRUE(WriteWholeFile(inst_.file("npsa32.exe"), newer));
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  EXPECT_EQ(newer, Contents(inst_.file("npsa32.exe")));
  EXPECT_FALSE(Marked("npsa32.exe"));
  EXPECT_EQ(5u, State.ProgressDone);
  Rollback();
  EXPECT_EQ(std::vector<std::string>{"npsa32.exe"}, FilesMatching(inst_.path(), "*"));
  EXPECT_EQ(newer, Contents(inst_.file("npsa32.exe")));
}

// Files of the same version are written again; what they replaced comes back
// with a rollback and is gone after a commit, and no backup stays either way.
TEST_F(ProgramFilesTest, OverwrittenFilesAreBackedUpForTheRollbackOnly) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TempDir inst;
    lstrcpyA(State.InstallDir, inst.path().c_str());
    // The second round must start without the plug-ins that the first one left, such as the copy
    // its rollback restored for Explorer.
    DeleteFileA(NavPlugin().c_str());
    DeleteFileA(ExpPlugin().c_str());
    Use(Payload());
    State.BrowserMask = 3;
    // The same version with other bytes, so that a restore can be told apart.
    Bytes oldProgram = VersionedModule(0x00010004, 0x00010026);
    // A byte behind the end of the image changes no header or resource, so the version still reads
    // the same while the contents differ.
    oldProgram.push_back(0xAA);
    Bytes oldPlugin = VersionedModule(kPluginMS, kPluginLS);
    oldPlugin.push_back(0xBB);
    ASSERT_TRUE(WriteWholeFile(inst.file("npsa32.exe"), oldProgram));
    ASSERT_TRUE(WriteWholeFile(inst.file("readme.txt"), Text("old readme")));
    ASSERT_TRUE(WriteWholeFile(ExpPlugin(), oldPlugin));
    MessageScript none;
    EXPECT_EQ(0, PlaceProgramFiles());
    EXPECT_EQ(ContentOf("npsa32.exe"), Contents(inst.file("npsa32.exe")));
    EXPECT_EQ(ContentOf("npkdr32.dll"), Contents(ExpPlugin()));
    EXPECT_TRUE(Marked("npsa32.exe"));
    EXPECT_TRUE(Marked("readme.txt"));
    if (commit) {
      // After these two calls the new contents must stand and the backups must be gone; the
      // listings at the end of the round check the latter in all three target directories.
      CommitTargets();
      EndTransaction();
      EXPECT_EQ(ContentOf("npsa32.exe"), Contents(inst.file("npsa32.exe")));
      EXPECT_EQ(ContentOf("readme.txt"), Contents(inst.file("readme.txt")));
      EXPECT_EQ(ContentOf("npkdr32.dll"), Contents(ExpPlugin()));
      EXPECT_EQ(ContentOf("npkdr32.dll"), Contents(NavPlugin()));
    } else {
      Rollback();
      EXPECT_EQ(oldProgram, Contents(inst.file("npsa32.exe")));
      EXPECT_EQ(Text("old readme"), Contents(inst.file("readme.txt")));
      EXPECT_EQ(oldPlugin, Contents(ExpPlugin()));
      EXPECT_FALSE(FileExists(NavPlugin()));
      EXPECT_FALSE(FileExists(inst.file("NpU32.exe")));
    }
    EXPECT_EQ(std::vector<std::string>{}, FilesMatching(inst.path(), "*.tmp"));
    EXPECT_EQ(std::vector<std::string>{}, FilesMatching(exp_.file("Plugins\\"), "*.tmp"));
    EXPECT_EQ(std::vector<std::string>{}, FilesMatching(nav_.file("Plugins\\"), "*.tmp"));
  }
}

// Both browsers may name the same directory: the plug-in is written there
// twice, and the rollback must bring back what was there before the first.
TEST_F(ProgramFilesTest, PluginWrittenTwiceIntoOneDirectoryIsRestoredToTheOriginal) {
  Use({Module(0x0010, "npkdr32.dll", kPluginMS, kPluginLS)});
  // Both browsers now name one directory. The second write finds the file from the first, so its
  // backup holds this run's plug-in and not the original. The rollback has to end with the oldest
  // backup.
  lstrcpyA(State.ExplorerDir, State.NavigatorDir);
  State.BrowserMask = 3;
  Bytes original = VersionedModule(kPluginMS, kPluginLS);
  original.push_back(0xCD);
  ASSERT_TRUE(WriteWholeFile(NavPlugin(), original));
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  EXPECT_EQ(ContentOf("npkdr32.dll"), Contents(NavPlugin()));
  Rollback();
  EXPECT_EQ(original, Contents(NavPlugin()));
  // One name only: neither of the two backups may be left beside it.
  EXPECT_EQ(std::vector<std::string>{"npkdr32.dll"}, FilesMatching(nav_.file("Plugins\\"), "*"));
}

TEST_F(ProgramFilesTest, FileIgnoredAtTheWriteProtectionPromptIsNeitherMarkedNorRemoved) {
  Use(Payload());
  // This text has no version resource, so the existing file cannot count as newer and the engine
  // does try to replace it.
  const Bytes before = Text("a program that runs");
  ASSERT_TRUE(WriteWholeFile(inst_.file("npsa32.exe"), before));
  {
    HeldOpen running(inst_.file("npsa32.exe"), FILE_SHARE_READ);
    ASSERT_TRUE(running.ok());
    MessageScript boxes({IDIGNORE});
    EXPECT_EQ(0, PlaceProgramFiles());
    ASSERT_EQ(1u, boxes.boxes().size());
    ExpectBox(boxes.boxes()[0], kProgressWindow,
              inst_.file("npsa32.exe") + ": Cannot remove this file because it is write protected.",
              kAbortRetryIgnore);
  }
  EXPECT_FALSE(Marked("npsa32.exe"));
  EXPECT_TRUE(Marked("readme.txt"));
  EXPECT_EQ(5u, State.ProgressDone);
  EXPECT_EQ(std::vector<std::string>{}, FilesMatching(inst_.path(), "*.tmp"));
  // The file is no longer held at this point, so a rollback that wrongly deleted or rewrote it
  // would succeed and the checks below would show it.
  Rollback();
  EXPECT_EQ(std::vector<std::string>{"npsa32.exe"}, FilesMatching(inst_.path(), "*"));
  EXPECT_EQ(before, Contents(inst_.file("npsa32.exe")));
}

// The backup taken for a file that is then ignored is dropped with its list
// entry: otherwise a later backup that got the same temporary name would be
// put back onto the ignored file. (Wine never hands out a freed temporary
// name again so soon, Windows may; here the test checks the outcome.)
TEST_F(ProgramFilesTest, DroppedBackupIsForgotten) {
  // a.dat is held open and ignored, b.dat is replaced after a backup of its own, and c.dat fails.
  // That failure ends the walk at a point where one backup has been dropped and another must still
  // be restored.
  Use({Plain(0x0000, "a.dat", "new a"), Plain(0x0000, "b.dat", "new b"), Broken(0x0000, "c.dat")});
  ASSERT_TRUE(WriteWholeFile(inst_.file("a.dat"), Text("old a")));
  ASSERT_TRUE(WriteWholeFile(inst_.file("b.dat"), Text("old b")));
  {
    HeldOpen running(inst_.file("a.dat"), FILE_SHARE_READ);
    ASSERT_TRUE(running.ok());
    MessageScript boxes({IDIGNORE});
    EXPECT_EQ(DECODE_BAD_BLOCK, PlaceProgramFiles());
  }
  Rollback();
  EXPECT_EQ(Text("old a"), Contents(inst_.file("a.dat")));
  EXPECT_EQ(Text("old b"), Contents(inst_.file("b.dat")));
  EXPECT_EQ((std::vector<std::string>{"a.dat", "b.dat"}), FilesMatching(inst_.path(), "*"));
}

TEST_F(ProgramFilesTest, FailedExtractionEndsTheWalkAndTheRollbackRemovesThisRunsFiles) {
  Use({Plain(0x0000, "a.exe", "new a"), Plain(0x0000, "b.exe", "new b"), Broken(0x0000, "broken.txt"),
       Plain(0x0000, "c.exe", "new c")});
  // Two existing files make two kinds of undo: b.exe is replaced completely and must get its old
  // contents back, while broken.txt is already missing when the rollback starts and must reappear.
  // a.exe had no predecessor and is simply removed.
  ASSERT_TRUE(WriteWholeFile(inst_.file("b.exe"), Text("old b")));
  ASSERT_TRUE(WriteWholeFile(inst_.file("broken.txt"), Text("old broken")));
  MessageScript none;
  EXPECT_EQ(DECODE_BAD_BLOCK, PlaceProgramFiles());
  EXPECT_STREQ("broken.txt", State.ReadmeName);  // noted although it failed
  EXPECT_EQ(3u, State.ProgressDone);             // and it took its step
  EXPECT_FALSE(FileExists(inst_.file("broken.txt")));  // the partial file is gone at once
  EXPECT_FALSE(FileExists(inst_.file("c.exe")));
  EXPECT_TRUE(Marked("a.exe"));
  EXPECT_FALSE(Marked("broken.txt"));
  Rollback();
  EXPECT_EQ((std::vector<std::string>{"b.exe", "broken.txt"}), FilesMatching(inst_.path(), "*"));
  EXPECT_EQ(Text("old b"), Contents(inst_.file("b.exe")));
  EXPECT_EQ(Text("old broken"), Contents(inst_.file("broken.txt")));
}

TEST_F(ProgramFilesTest, FailedNavigatorPlacementSkipsExplorer) {
  Use(Payload());
  State.BrowserMask = 3;
  // Without its directory the Navigator copy cannot be created, and the engine reports a write
  // error.
  RemoveDirectoryA(nav_.file("Plugins").c_str());
  MessageScript boxes({IDCANCEL});
  EXPECT_EQ(-1, PlaceProgramFiles());
  ASSERT_EQ(1u, boxes.boxes().size());
  ExpectBox(boxes.boxes()[0], kProgressWindow, NavPlugin() + ": write error!", kRetryCancel);
  EXPECT_FALSE(FileExists(ExpPlugin()));
  EXPECT_FALSE(Marked("npkdr32.dll"));
  // The plug-in stands before npsa32.exe in the payload, so the cancelled prompt must have ended
  // the walk at the first program file, with one step taken.
  EXPECT_FALSE(FileExists(inst_.file("npsa32.exe")));
  EXPECT_EQ(1u, State.ProgressDone);
}

TEST_F(ProgramFilesTest, CancelOnTheProgressPageStopsAtOnce) {
  Use(Payload());
  // The value the progress page leaves after a cancel; the walk must see it before it touches the
  // first record.
  State.PageResult = 2;
  EXPECT_EQ(-1, PlaceProgramFiles());
  EXPECT_EQ(0u, State.ProgressDone);
  EXPECT_EQ(std::vector<std::string>{}, FilesMatching(inst_.path(), "*"));
}

TEST_F(ProgramFilesTest, NameWithADirectoryPartGoesBelowTheInstallDirectory) {
  Use({Plain(0x0000, "doc\\guide.txt", "guide")});
  MessageScript none;
  EXPECT_EQ(0, PlaceProgramFiles());
  EXPECT_EQ(Text("guide"), Contents(inst_.file("doc\\guide.txt")));
  // The noted name keeps its directory part, since it is later joined to the install directory to
  // find the file.
  EXPECT_STREQ("doc\\guide.txt", State.ReadmeName);
  Rollback();
  EXPECT_FALSE(FileExists(inst_.file("doc\\guide.txt")));
  EXPECT_FALSE(DirectoryExists(inst_.file("doc")));  // made by the run, and empty again
}

// ---------------------------------------------------------------------------
// The uninstaller

class UninstallerTest : public ProgramFilesTest {
 protected:
  // The 26 bytes behind a marker as the header's fields.
  std::vector<DWORD> HeaderAt(const Bytes& file, size_t marker) {
    // The fields are a WORD and six DWORDs, 2 + 6 * 4 = 26 bytes: number of records, position of
    // the directory, its size, data offset, the two version halves and the language.
    const BYTE* h = file.data() + marker + 6;
    return {ReadU16(h), ReadU32(h + 2), ReadU32(h + 6), ReadU32(h + 10), ReadU32(h + 14), ReadU32(h + 18),
            ReadU32(h + 22)};
  }
  // The trailer's texts, each as kind + text, read from "at" on; fails the
  // test unless the trailer runs exactly to the end of the file.
  std::vector<std::string> TrailerAt(const Bytes& file, size_t at) {
    std::vector<std::string> texts;
    EXPECT_LE(at + 8, file.size());
    // The expectation above does not stop a function that returns a value, so the short file has
    // to be left by hand before its bytes are read.
    if (at + 8 > file.size()) return texts;
    EXPECT_EQ(0, memcmp(file.data() + at, "NPUR", 4));
    // The length covers the texts alone, not the 8 bytes of signature and length. Each text is a
    // kind letter and a name, closed by a zero: P a Plugins folder, S a counted copy, D a folder
    // that was made, N a file of an earlier run.
    DWORD n = ReadU32(file.data() + at + 4);
    EXPECT_EQ(at + 8 + n, file.size());
    for (size_t i = at + 8; i < file.size();) {
      std::string text((const char*)file.data() + i);
      texts.push_back(text);
      i += text.size() + 1;
    }
    return texts;
  }
  static std::string NoSlash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
  }
  // One installation's steps into the folder, its counts and its commit.
  void InstallRun(const std::vector<Entry>& payload, unsigned browsers) {
    Use(payload);
    State.BrowserMask = browsers;
    MessageScript none;
    // Must come before the placement, which overwrites NpU32.exe and with it the record that the
    // earlier run left at its end.
    ReadEarlierRecord();
    // These assertions leave only this helper, so each caller checks HasFatalFailure() after it.
    ASSERT_EQ(0, PlaceProgramFiles());
    // Completes the raw copy that the placement has just written, so it cannot run earlier. The
    // counts follow once the uninstaller stands, and the commit comes last, while everything
    // before it can still be undone.
    ASSERT_EQ(0, WriteUninstaller());
    ASSERT_EQ(1, State.UninstallerWritten);
    ApplySharedCounts();
    CommitTargets();
  }
  void TearDown() override {
    // The counts that the runs added for this test's folders.
    for (const std::string& path : {NavPlugin(), ExpPlugin()}) DeleteSharedCount(path.c_str());
    // Other programs keep their counts under the same key, so it goes only when nothing is left in
    // it.
    DeleteSharedCountsKeyIfEmpty();
    ProgramFilesTest::TearDown();
  }
  static DWORD CountOf(const std::string& path) {
    // A missing count gives 0xFFFFFFFF, which keeps it apart from a stored count of zero.
    DWORD count = 0;
    return ReadSharedCount(path.c_str(), &count) ? count : 0xFFFFFFFF;
  }
  std::vector<std::string> InstalledTrailer() {
    Bytes file = Contents(inst_.file("NpU32.exe"));
    // The completed file is the image, then the directory, then the trailer. Both sizes come from
    // the latest Use(), so the payload installed last must be the one asked about.
    return TrailerAt(file, ContentOf("NpU32.exe").size() + HeaderDirectorySize());
  }
};

TEST_F(UninstallerTest, HeaderBehindTheFirstMarkerAndTheDirectoryAppended) {
  std::vector<Entry> payload = Payload();
  // Index 5 of the payload is NpU32.exe.
  payload[5].content = UninstallerImage(3001, {1001, 2001});  // two markers, the first at an odd position
  Use(payload);
  State.BrowserMask = 1;
  ASSERT_TRUE(WriteWholeFile(inst_.file("npsa32.exe"), VersionedModule(0x00090000, 0)));  // kept: newer
  MessageScript none;
  ASSERT_EQ(0, PlaceProgramFiles());
  EXPECT_EQ(0, WriteUninstaller());
  EXPECT_EQ(1, State.UninstallerWritten);
  EXPECT_EQ(inst_.file("NpU32.exe"), std::string(State.TargetPath));

  const Bytes image = ContentOf("NpU32.exe");
  const DWORD S = (DWORD)image.size();
  const DWORD directorySize = HeaderDirectorySize();
  Bytes file = Contents(inst_.file("NpU32.exe"));
  // Strictly less, because a trailer must follow the directory; it also guards the ranges taken
  // from the file below.
  ASSERT_LT(S + directorySize, file.size());
  // The directory now begins at S = 3001, the end of the image. The data offset is still the setup
  // file's, 0x180 plus the directory size, and is not recomputed for the new file.
  EXPECT_EQ((std::vector<DWORD>{(DWORD)payload.size(), S, directorySize, 0x180 + directorySize, kProductMS,
                                kProductLS, 0x409}),
            HeaderAt(file, 1001));
  EXPECT_EQ(std::vector<DWORD>(7, 0), HeaderAt(file, 2001));  // only the first is filled
  Bytes expectedImage = image;
  // The marker at 1001 ends at 1007 and the 26 header bytes end at 1033. Taking just these over
  // from the result means that each other byte of the image must be unchanged.
  std::copy(file.begin() + 1007, file.begin() + 1033, expectedImage.begin() + 1007);
  EXPECT_TRUE(std::equal(expectedImage.begin(), expectedImage.end(), file.begin()));

  // The appended directory is the one in memory, marks included: exactly
  // the records whose files this run wrote.
  Bytes appended(file.begin() + S, file.begin() + S + directorySize);
  EXPECT_EQ(directory_, appended);
  // Behind it the trailer: the one Plugins folder written to, and its copy
  // of the plug-in marked counted.
  EXPECT_EQ((std::vector<std::string>{"P" + NoSlash(NavPlugin().substr(0, NavPlugin().size() - 11)), "S" + NavPlugin()}),
            TrailerAt(file, S + directorySize));
  const BYTE* record = appended.data();
  for (const Entry& e : payload) {
    // npsa32.exe is missing here because the newer copy was kept, kdrs32.dll because it is shared,
    // and logo.bmp because it is a support file.
    bool written = e.name == "npkdr32.dll" || e.name == "readme.txt" || e.name == "notes.TXT" || e.name == "NpU32.exe";
    EXPECT_EQ(written, (RecordFlags(record) & RF_INSTALLED) != 0) << e.name;
    // Records vary in length with their names, so they have to be walked in order beside the
    // payload.
    record = NextRecord(record);
  }

  Rollback();
  EXPECT_FALSE(FileExists(inst_.file("NpU32.exe")));
}

// An upgrade, a reinstall with other browsers, a downgrade: the record of
// the last run carries on what the earlier ones into the same folder wrote,
// and only that.
TEST_F(UninstallerTest, TrailerCarriesOnWhatEarlierRunsWrote) {
  std::string folder = NoSlash(inst_.path());
  // Tells the run ledger that the setup made this folder, which no step of InstallRun does itself.
  // It is where the D lines of the trailer come from.
  LedgerChange(LEDGER_FOLDER_MADE, folder.c_str());
  std::vector<Entry> first = Payload();
  first.push_back(Module(0x0010, "old\\only.dll", 0x00010000, 0));
  LedgerChange(LEDGER_FOLDER_MADE, (folder + "\\old").c_str());
  ASSERT_TRUE(CreateDirectoryA(inst_.file("old").c_str(), nullptr));
  InstallRun(first, 1);
  if (HasFatalFailure()) return;
  std::string navPlugins = NoSlash(nav_.file("Plugins")), expPlugins = NoSlash(exp_.file("Plugins"));
  const std::string navCounted = "S" + navPlugins + "\\npkdr32.dll", expCounted = "S" + expPlugins + "\\npkdr32.dll";
  EXPECT_EQ((std::vector<std::string>{"P" + navPlugins, navCounted, "D" + folder, "D" + folder + "\\old"}),
            InstalledTrailer());
  EXPECT_EQ(1u, CountOf(NavPlugin()));

  // The second run has no old\only.dll and finds a newer npsa32.exe, which it
  // keeps; it writes the plug-in for Explorer only and creates no folder.
  ASSERT_TRUE(WriteWholeFile(inst_.file("npsa32.exe"), VersionedModule(0x00090000, 0)));
  InstallRun(Payload(), 2);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(Marked("npsa32.exe"));
  // The N lines name what earlier runs wrote and this one did not: a file that was kept and a file
  // no longer in the payload. The folders and the Navigator copy of the first run follow, then
  // what this run added for Explorer.
  EXPECT_EQ((std::vector<std::string>{"Nnpsa32.exe", "Nold\\only.dll", "P" + navPlugins, navCounted, "D" + folder,
                                      "D" + folder + "\\old", "P" + expPlugins, expCounted}),
            InstalledTrailer());

  // A third run that writes everything again carries on only the name that
  // it does not have.
  ASSERT_TRUE(DeleteFileA(inst_.file("npsa32.exe").c_str()));
  InstallRun(Payload(), 3);
  if (HasFatalFailure()) return;
  EXPECT_EQ((std::vector<std::string>{"Nold\\only.dll", "P" + navPlugins, navCounted, "D" + folder,
                                      "D" + folder + "\\old", "P" + expPlugins, expCounted}),
            InstalledTrailer());
  // Each folder's installations counted each copy once.
  EXPECT_EQ(1u, CountOf(NavPlugin()));
  EXPECT_EQ(1u, CountOf(ExpPlugin()));
}

// The earlier uninstaller lies in the install folder: a crafted one must not
// make the next record name files or folders elsewhere.
TEST_F(UninstallerTest, UnsafeTextsOfAnEarlierRecordAreNotCarriedOn) {
  InstallRun(Payload(), 0);
  if (HasFatalFailure()) return;
  Bytes file = Contents(inst_.file("NpU32.exe"));
  size_t at = ContentOf("NpU32.exe").size() + HeaderDirectorySize();
  // Cuts off the real trailer and keeps the image with its directory, so the replacement below
  // sits exactly where the next run looks for it.
  file.resize(at);
  // One text per rule: a name that climbs out of the folder, an absolute name, a relative Plugins
  // folder, a folder with another name, a relative created folder and an unknown kind letter. Only
  // the last text, a plain relative name, may be carried on.
  std::string texts = std::string("N..\\evil.dll") + '\0' + "NC:\\abs.dll" + '\0' + "Psub\\Plugins" + '\0' +
                      "PC:\\Windows" + '\0' + "Drelative" + '\0' + "XC:\\x" + '\0' + "Ngood.dll" + '\0';
  // The texts come to 76 bytes with their zeros, so the low byte of the length is enough and the
  // other three stay zero.
  const BYTE head[8] = {'N', 'P', 'U', 'R', (BYTE)texts.size(), 0, 0, 0};
  file.insert(file.end(), head, head + 8);
  file.insert(file.end(), texts.begin(), texts.end());
  ASSERT_TRUE(WriteWholeFile(inst_.file("NpU32.exe"), file));
  // A folder created for another directory, which the user left: not this
  // installation's.
  LedgerChange(LEDGER_FOLDER_MADE, "C:\\elsewhere");
  InstallRun(Payload(), 0);
  if (HasFatalFailure()) return;
  EXPECT_EQ(std::vector<std::string>{"Ngood.dll"}, InstalledTrailer());
}

// Each way the completion fails is a failed step (the transaction rolls
// back), with the message that says why.
TEST_F(UninstallerTest, WithoutTheUninstallerNothingIsCreated) {
  Use(Payload());
  // Set beforehand to show that the function clears it; a stale 1 would let the registry step add
  // an uninstall entry for a program that is not there.
  State.UninstallerWritten = 1;
  EXPECT_EQ(ERR_READ, WriteUninstaller());
  EXPECT_EQ(inst_.file("NpU32.exe"), std::string(State.ErrorPath));
  EXPECT_EQ(0, State.UninstallerWritten);
  EXPECT_FALSE(FileExists(inst_.file("NpU32.exe")));
  EXPECT_EQ(std::vector<std::string>{}, FilesMatching(inst_.path(), "*"));
}

// A payload whose uninstaller carries no locator block is not this
// program's: the setup file's damage (44), and the image is not written.
TEST_F(UninstallerTest, ImageWithoutMarkerFailsTheStep) {
  Use(Payload());
  const Bytes image = UninstallerImage(500, {});
  // Put straight into the folder in place of PlaceProgramFiles, which would leave the raw image in
  // the same way.
  ASSERT_TRUE(WriteWholeFile(inst_.file("NpU32.exe"), image));
  EXPECT_EQ(ERR_DAMAGED, WriteUninstaller());
  EXPECT_EQ(0, State.UninstallerWritten);
  EXPECT_EQ(image, Contents(inst_.file("NpU32.exe")));
  Rollback();  // nothing of the run's to do
}

// Another program reads the raw copy (a scanner, with read sharing only):
// it cannot be completed, which is a write error naming it.
TEST_F(UninstallerTest, HeldImageFailsTheStepWithAWriteError) {
  Use(Payload());
  // Has a usable marker, so the failure can only come from the file being held open.
  const Bytes image = UninstallerImage(500, {40});
  ASSERT_TRUE(WriteWholeFile(inst_.file("NpU32.exe"), image));
  HANDLE held = CreateFileA(inst_.file("NpU32.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(ERR_WRITE, WriteUninstaller());
  CloseHandle(held);
  EXPECT_EQ(0, State.UninstallerWritten);
  EXPECT_EQ(inst_.file("NpU32.exe"), std::string(State.ErrorPath));
  EXPECT_EQ(image, Contents(inst_.file("NpU32.exe")));
  Rollback();
}

// The header needs its 26 bytes inside the image: a marker closer to the end
// is no locator block.
TEST_F(UninstallerTest, MarkerNearTheEndOfTheImage) {
  // In an image of 400 bytes, a marker at 368 leaves 368 + 6 + 26 = 400, an exact fit. At 369 the
  // fields would need one byte too many, and at 394 the marker itself ends the image.
  struct { size_t marker; bool completed; } cases[] = {{368, true}, {369, false}, {394, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.marker);
    Use(Payload());
    Bytes image = UninstallerImage(400, {});
    memcpy(image.data() + c.marker, kMarker, 6);
    ASSERT_TRUE(WriteWholeFile(inst_.file("NpU32.exe"), image));
    EXPECT_EQ(c.completed ? 0 : ERR_DAMAGED, WriteUninstaller());
    EXPECT_EQ(c.completed ? 1 : 0, State.UninstallerWritten);
    if (c.completed) {
      Bytes file = Contents(inst_.file("NpU32.exe"));
      // No placement ran, so there is nothing to list, but the trailer itself is still written,
      // with a length of zero.
      EXPECT_EQ(std::vector<std::string>{}, TrailerAt(file, 400u + HeaderDirectorySize()));
      EXPECT_EQ(400u, HeaderAt(file, c.marker)[1]);
    } else {
      EXPECT_EQ(image, Contents(inst_.file("NpU32.exe")));
    }
  }
}

TEST_F(UninstallerTest, InstallDirectoryTooLongForTheName) {
  Use(Payload());
  // 3 + 251 + 1 = 255 characters still go into InstallDir, but with the 9 of NpU32.exe the path
  // would need 264.
  std::string longDir = "C:\\" + std::string(251, 'x') + "\\";
  lstrcpyA(State.InstallDir, longDir.c_str());
  EXPECT_EQ(ERR_WRITE, WriteUninstaller());
  EXPECT_EQ(0, State.UninstallerWritten);
  EXPECT_LT(strlen(State.TargetPath), (size_t)PATH_SIZE);
}

// ---------------------------------------------------------------------------
// The registry

class RegistryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Remembered so that TearDown removes the shared parent keys only if they were not there
    // before the test.
    hadUserTovan_ = Exists(HKEY_CURRENT_USER, "Software\\Tovan");
    hadMachineTovan_ = Exists(HKEY_LOCAL_MACHINE, "Software\\Tovan");
    // A name of its own keeps the test away from the entry of a real installation. It must match
    // kUninstallKey, which spells out the full path that the checks read.
    lstrcpyA(State.UninstallKeyName, "Uninstall\\ZephyronUnitTest");
    WriteU32(PayloadLocator + HDR_VERSION_MS, kProductMS);
    WriteU32(PayloadLocator + HDR_VERSION_LS, kProductLS);
  }
  void TearDown() override {
    // This function refuses a key that still has subkeys, so the children go first and the parents
    // after them.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovan\\Zephyron\\Main");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tovan\\Zephyron\\1.0");
    if (!hadUserTovan_) {
      RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovan\\Zephyron");
      RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tovan");
    }
    if (!hadMachineTovan_) {
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tovan\\Zephyron");
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tovan");
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    EngineTest::TearDown();
  }

  static bool Exists(HKEY root, const char* path) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  struct Value {
    bool found;
    DWORD type;
    DWORD size;
    Bytes data;
    // The stored size includes the terminating zero, which is dropped here: 18 bytes give 17
    // characters. A size of zero gives an empty text and not a negative length.
    std::string text() const { return found ? std::string(data.begin(), data.begin() + (size ? size - 1 : 0)) : "<none>"; }
    // A value that is missing or not four bytes long gives 0xDEADBEEF, a number that no check here
    // expects.
    DWORD number() const { return found && size == 4 ? ReadU32(data.data()) : 0xDEADBEEF; }
  };
  static Value Read(HKEY root, const char* path, const char* name) {
    Value v = {false, 0, 0, {}};
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
      // One byte more than the value needs, so the buffer exists even for an empty value. v.size
      // goes in as the capacity and comes out as the length actually read.
      v.data.resize(size + 1);
      v.size = size;
      v.found = RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &v.size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return v;
  }

  void ExpectString(HKEY root, const char* path, const char* name, const std::string& text) {
    Value v = Read(root, path, name);
    // Leaves only this helper; the test itself goes on to the next value.
    ASSERT_TRUE(v.found) << name;
    EXPECT_EQ((DWORD)REG_SZ, v.type) << name;
    EXPECT_EQ(text.size() + 1, v.size) << name << ": the terminating zero counts";
    EXPECT_EQ(text, v.text()) << name;
  }
  void ExpectNumber(HKEY root, const char* path, const char* name, DWORD number) {
    Value v = Read(root, path, name);
    ASSERT_TRUE(v.found) << name;
    EXPECT_EQ((DWORD)REG_DWORD, v.type) << name;
    EXPECT_EQ(number, v.number()) << name;
  }

  static constexpr const char* kMain = "Software\\Tovan\\Zephyron\\Main";
  static constexpr const char* kUninstallKey =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZephyronUnitTest";
  bool hadUserTovan_ = false, hadMachineTovan_ = false;
};

TEST_F(RegistryTest, ValuesForTheNextRunAndTheUninstallEntry) {
  lstrcpyA(State.InstallDir, "C:\\Tovan\\Zephyron\\");
  // Deliberately given with its trailing backslash, and ExplorerDir empty. The first must be
  // stored without it, and the second as an empty text, not left out.
  lstrcpyA(State.NavigatorDir, "D:\\Nav\\Program\\Plugins\\");
  lstrcpyA(State.ExplorerDir, "");
  State.UninstallerWritten = 1;
  State.RequiredKB = 1234;
  WriteRegistryEntries();

  ExpectString(HKEY_CURRENT_USER, kMain, "CurDir", "C:\\Tovan\\Zephyron");
  // 17 characters and the zero. Had the backslash been kept, the size would be 19.
  EXPECT_EQ(18u, Read(HKEY_CURRENT_USER, kMain, "CurDir").size);
  ExpectString(HKEY_CURRENT_USER, kMain, "bsr1", "D:\\Nav\\Program\\Plugins");
  ExpectString(HKEY_CURRENT_USER, kMain, "bsr2", "");
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "Software\\Tovan\\Zephyron\\1.0"));

  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", "Zephyron!");
  // The command is quoted, whereas DisplayIcon below is the bare path.
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", "\"C:\\Tovan\\Zephyron\\NpU32.exe\"");
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayIcon", "C:\\Tovan\\Zephyron\\NpU32.exe");
  // Built from the locator's two version halves, 0x00010004 and 0x00010026: the low word of the
  // second is 0x26, which is 38.
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion", "1.4.1.38");
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher", "Tovan");
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", "C:\\Tovan\\Zephyron");
  ExpectNumber(HKEY_LOCAL_MACHINE, kUninstallKey, "EstimatedSize", 1234);
  ExpectNumber(HKEY_LOCAL_MACHINE, kUninstallKey, "NoModify", 1);
  ExpectNumber(HKEY_LOCAL_MACHINE, kUninstallKey, "NoRepair", 1);

  // Stripped only for the moment of writing.
  EXPECT_STREQ("C:\\Tovan\\Zephyron\\", State.InstallDir);
  EXPECT_STREQ("D:\\Nav\\Program\\Plugins\\", State.NavigatorDir);
  EXPECT_STREQ("", State.ExplorerDir);
}

TEST_F(RegistryTest, DriveRootKeepsItsBackslash) {
  lstrcpyA(State.InstallDir, "C:\\");
  lstrcpyA(State.NavigatorDir, "");
  lstrcpyA(State.ExplorerDir, "E:\\IE\\Plugins\\");
  State.UninstallerWritten = 1;
  WriteRegistryEntries();
  // C: alone would mean the current directory of that drive, so a root keeps its backslash, while
  // the Explorer directory in the same run loses its own.
  ExpectString(HKEY_CURRENT_USER, kMain, "CurDir", "C:\\");
  ExpectString(HKEY_CURRENT_USER, kMain, "bsr1", "");
  ExpectString(HKEY_CURRENT_USER, kMain, "bsr2", "E:\\IE\\Plugins");
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", "\"C:\\NpU32.exe\"");
  ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", "C:\\");
  EXPECT_STREQ("C:\\", State.InstallDir);
}

// A value that cannot be written fails the registration and is named;
// every other value is still written.
TEST_F(RegistryTest, ValueThatCannotBeWrittenFailsTheRegistration) {
  lstrcpyA(State.InstallDir, "C:\\Tovan\\Zephyron\\");
  lstrcpyA(State.NavigatorDir, "");
  lstrcpyA(State.ExplorerDir, "");
  State.UninstallerWritten = 1;
  // One value each from the start, the middle and the end of what is checked, across the user's
  // key and the uninstall entry.
  for (const char* refused : {"CurDir", "DisplayVersion", "NoRepair"}) {
    SCOPED_TRACE(refused);
    // The seam takes a plain function, so the lambda below can capture nothing. A static variable
    // is still within its reach.
    static const char* failing;
    failing = refused;
    g_regSetValueSeam = [](HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) -> LONG {
      // The name may be null, which stands for a key's default value.
      if (name && lstrcmpiA(name, failing) == 0) return ERROR_ACCESS_DENIED;
      // The system's own function: the name is the seam's in this file.
      typedef LONG(WINAPI * Set)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
      static Set real = (Set)(void*)GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegSetValueExA");
      return real(key, name, reserved, type, data, size);
    };
    EXPECT_EQ(ERR_REGISTRY, WriteRegistryEntries());
    // Taken out before the checks, so that nothing later runs through the refusing function.
    g_regSetValueSeam = nullptr;
    // For a registry failure this buffer holds the name of the value, not a path.
    EXPECT_STREQ(refused, State.ErrorPath);
    ExpectString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", "Zephyron!");
    ExpectString(HKEY_CURRENT_USER, kMain, "bsr1", "");
  }
  // The same State succeeds once no write is refused, so the failures above came from the seam
  // alone.
  EXPECT_EQ(RESULT_OK, WriteRegistryEntries());
}

TEST_F(RegistryTest, NoUninstallEntryWithoutACompletedUninstaller) {
  lstrcpyA(State.InstallDir, "C:\\Tovan\\Zephyron\\");
  // An entry in the uninstall list would point at a program that was not completed. The settings
  // for the next run are written regardless.
  State.UninstallerWritten = 0;
  WriteRegistryEntries();
  ExpectString(HKEY_CURRENT_USER, kMain, "CurDir", "C:\\Tovan\\Zephyron");
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "Software\\Tovan\\Zephyron\\1.0"));
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

// ---------------------------------------------------------------------------
// Program Manager

TEST(ProgmanText, CommandTexts) {
  struct Case {
    const char* file;
    const char* item;
    const char* directory;
    const char* expected;
  } cases[] = {
    {"NpU32.exe", "Uninstall Zephyron!", "C:\\Tovan\\Zephyron\\",
     "[AddItem(C:\\Tovan\\Zephyron\\NpU32.exe,Uninstall Zephyron!,,,,,C:\\Tovan\\Zephyron)]"},
    {"readme.txt", "Read me", "C:\\", "[AddItem(C:\\readme.txt,Read me,,,,,C:)]"},
    {"NpU32.exe", "Uninstall Zephyron!", "D:\\Apps",
     "[AddItem(D:\\Apps\\NpU32.exe,Uninstall Zephyron!,,,,,D:\\Apps)]"},
    {"NpU32.exe", "Uninstall Zephyron!", "D:\\a,b\\",
     "[AddItem(\"D:\\a,b\\NpU32.exe\",Uninstall Zephyron!,,,,,\"D:\\a,b\")]"},
    {"NpU32.exe", "Uninstall Zephyron!", "C:\\Program Files (x86)\\Z\\",
     "[AddItem(\"C:\\Program Files (x86)\\Z\\NpU32.exe\",Uninstall Zephyron!,,,,,\"C:\\Program Files (x86)\\Z\")]"},
    {"NpU32.exe", "Uninstall Zephyron!", "C:\\a)][AddItem(evil\\",
     "[AddItem(\"C:\\a)][AddItem(evil\\NpU32.exe\",Uninstall Zephyron!,,,,,\"C:\\a)][AddItem(evil\")]"},
    {"doc\\read,me.txt", "Read, me", "C:\\Z\\", "[AddItem(\"C:\\Z\\doc\\read,me.txt\",\"Read, me\",,,,,C:\\Z)]"},
  };
  for (const Case& c : cases) {
    char command[PROGMAN_COMMAND_SIZE];
    ASSERT_TRUE(BuildAddItemCommand(command, c.file, c.item, c.directory));
    EXPECT_STREQ(c.expected, command) << c.directory;
  }
  char command[PROGMAN_COMMAND_SIZE];
  BuildReplaceItemCommand(command, "Uninstall Zephyron!");
  EXPECT_STREQ("[ReplaceItem(Uninstall Zephyron!)]", command);
  BuildCreateGroupCommand(command, "Zephyron!");
  EXPECT_STREQ("[CreateGroup(Zephyron!)]", command);
}

TEST(ProgmanText, LongestCommandFitsItsBuffer) {
  // The comma in each of the three texts forces quotes around all of them, which gives the longest
  // form. It comes to 10 + 259 + 259 + 3 + 199 + 7 + 258 + 3 = 998 characters.
  std::string directory = "C:\\," + std::string(254, 'd') + "\\";  // 259 characters
  std::string file = "," + std::string(258, 'f');                    // 259
  std::string item = "," + std::string(198, 'i');                    // 199, the load limit
  // The 64 extra bytes behind the nominal size catch an overrun inside memory the test owns; the
  // loop at the end checks that they are unchanged.
  std::vector<char> buffer(PROGMAN_COMMAND_SIZE + 64, '#');
  ASSERT_TRUE(BuildAddItemCommand(buffer.data(), file.c_str(), item.c_str(), directory.c_str()));
  std::string expected = "[AddItem(\"" + directory + file + "\",\"" + item + "\",,,,,\"" +
                         directory.substr(0, directory.size() - 1) + "\")]";
  EXPECT_EQ(expected, std::string(buffer.data()));
  EXPECT_LT(expected.size(), (size_t)PROGMAN_COMMAND_SIZE);
  for (size_t i = PROGMAN_COMMAND_SIZE; i < buffer.size(); ++i) ASSERT_EQ('#', buffer[i]);
}

std::string ProgramsFolder() {
  // Starts as an empty text because the result of the call is not looked at. The folder is the
  // current user's Programs menu.
  char path[MAX_PATH] = {0};
  SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, path);
  return path;
}

// Needs Program Manager, which Wine serves only with the X11 driver: run
// under Xvfb with DISPLAY set.
TEST_F(EngineTest, ProgramManagerGroupAndItems) {
  char display[256];
  if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display))
    GTEST_SKIP() << "Program Manager needs a display (DISPLAY is not set)";
  TempDir install;
  // A comma, a space and parentheses in the name send the quoting rules through a real Program
  // Manager and not just through the text comparison.
  std::string dir = install.path() + "Tovan, (Zephyron)\\";
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(dir + "NpU32.exe", VersionedModule(1, 1)));
  ASSERT_TRUE(WriteWholeFile(dir + "readme.txt", Text("read me")));
  lstrcpyA(State.InstallDir, dir.c_str());
  lstrcpyA(State.ReadmeName, "readme.txt");
  // The made-up handle from SetUp is no window, and this test talks to a real one.
  State.MainWindow = nullptr;
  RegisterShellItems();

  std::string group = ProgramsFolder() + "\\Zephyron!\\";
  EXPECT_TRUE(FileExists(group + "Uninstall Zephyron!.lnk")) << group;
  EXPECT_TRUE(FileExists(group + "Read me.lnk")) << group;
  // The group lies in the user's real menu, so it is cleared by hand. The folder is removed last,
  // and only if it is empty.
  DeleteFileA((group + "Uninstall Zephyron!.lnk").c_str());
  DeleteFileA((group + "Read me.lnk").c_str());
  RemoveDirectoryA(group.substr(0, group.size() - 1).c_str());
}

// ---------------------------------------------------------------------------
// The transaction

TEST(InstallTransaction, MessageForEachFailure) {
  // Decoder codes are folded into messages: both kinds of bad stream mean a damaged setup file,
  // and the decoder's lack of memory the general one. The other codes in the table already are
  // message numbers and pass through unchanged, like 38.
  struct { int code, message; } cases[] = {
    {DECODE_INVALID, ERR_DAMAGED}, {DECODE_BAD_BLOCK, ERR_DAMAGED}, {DECODE_NO_MEMORY, ERR_NO_MEMORY},
    {ERR_READ, ERR_READ}, {ERR_NO_MEMORY, ERR_NO_MEMORY}, {38, 38}, {ERR_WINDOW, ERR_WINDOW},
  };
  for (auto& c : cases) EXPECT_EQ(c.message, InstallFailureMessage(c.code)) << c.code;
}

// A module loaded from a file that is then moved away: GetModuleFileNameA
// still names it, and the setup file cannot be opened. Like the setup
// program, it carries the message's text.
class MissingSetupFile {
 public:
  MissingSetupFile() {
    path_ = dir_.file("setup.dll");
    // The module must carry the message string, because State.Instance points to it and the engine
    // takes its texts from there.
    if (!WriteWholeFile(path_, VersionedModule(1, 1, true))) return;
    module_ = LoadLibraryA(path_.c_str());
    // Windows lets a loaded module be renamed within its volume though not deleted. If the move
    // fails, the module is unloaded and module() stays null, which the test takes as its sign to
    // skip.
    if (module_ && !MoveFileA(path_.c_str(), dir_.file("moved.dll").c_str())) {
      FreeLibrary(module_);
      module_ = nullptr;
    }
  }
  ~MissingSetupFile() {
    // Runs before the members are destroyed. While the module is loaded its file cannot be
    // deleted, so dir_ could not be cleared.
    if (module_) FreeLibrary(module_);
  }
  HINSTANCE module() const { return module_; }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  HINSTANCE module_ = nullptr;
};

TEST_F(EngineTest, MissingSetupFileIsReportedAndNothingRuns) {
  struct Case {
    DWORD mask;
    const char* navigator;
    const char* explorer;
    // Each selected directory gains Plugins and a backslash, with a separator only where one is
    // missing; an empty selected one becomes just Plugins\. A directory not selected stays as it
    // was. This happens even though the installation then fails.
    const char* navigatorAfter;
    const char* explorerAfter;
  } cases[] = {
    {3, "D:\\Nav\\Program", "", "D:\\Nav\\Program\\Plugins\\", "Plugins\\"},
    {2, "D:\\Nav\\Program", "E:\\IE\\", "D:\\Nav\\Program", "E:\\IE\\Plugins\\"},
    {1, "C:\\", "E:\\IE", "C:\\Plugins\\", "E:\\IE"},
    {0, "", "", "", ""},
  };
  MissingSetupFile setup;
  if (!setup.module()) GTEST_SKIP() << "a loaded module cannot be moved here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // With no progress page the message has to fall back to the main window as its owner.
    State.ProgressWindow = nullptr;
    State.Instance = setup.module();
    State.BrowserMask = c.mask;
    lstrcpyA(State.NavigatorDir, c.navigator);
    lstrcpyA(State.ExplorerDir, c.explorer);
    // The start-up could not open it: the installation has nothing to read.
    EXPECT_EQ(ERR_READ, OpenSetupFile());
    EXPECT_EQ(Lower(setup.path()), Lower(State.ErrorPath));
    MessageScript boxes({IDOK});
    // -1 says that the failure has already been reported, so one box is all that may appear.
    EXPECT_EQ(-1, RunInstallation());
    ASSERT_EQ(1u, boxes.boxes().size());
    EXPECT_EQ(kMainWindow, boxes.boxes()[0].owner);
    EXPECT_EQ(Lower(setup.path() + ": read error!"), Lower(boxes.boxes()[0].text));
    EXPECT_EQ("<none>", boxes.boxes()[0].caption);
    EXPECT_EQ(kWarning, boxes.boxes()[0].type);
    EXPECT_EQ(HFILE_ERROR, State.SetupFileHandle);
    EXPECT_EQ(nullptr, State.ProgressWindow);
    EXPECT_STREQ(c.navigatorAfter, State.NavigatorDir);
    EXPECT_STREQ(c.explorerAfter, State.ExplorerDir);
  }
  // The module is unloaded when setup goes out of scope, and State must not keep its handle beyond
  // that.
  State.Instance = nullptr;
}

TEST_F(EngineTest, ProgressPageThatCannotBeCreatedRollsBackAndReports32) {
  // The test program carries no page templates, so the progress page fails.
  Use({Plain(0x0000, "a.txt", "a")});
  // The test program's own module stands in for the setup program.
  State.Instance = GetModuleHandleA(nullptr);
  MessageScript boxes({IDOK});
  EXPECT_EQ(-1, RunInstallation());
  ASSERT_EQ(1u, boxes.boxes().size());
  EXPECT_EQ(kMainWindow, boxes.boxes()[0].owner);
  EXPECT_EQ("Window problem...", boxes.boxes()[0].text);
  EXPECT_EQ(kWarning, boxes.boxes()[0].type);
  EXPECT_NE(HFILE_ERROR, State.SetupFileHandle) << "the setup file stays open until the teardown";
  EXPECT_EQ(nullptr, State.ProgressWindow);
  // The window is created before the first file is placed, so its failure must leave the install
  // directory empty.
  EXPECT_EQ(std::vector<std::string>{}, FilesMatching(inst_.path(), "*"));
  State.Instance = nullptr;
}

}  // namespace
#endif  // _WIN32
