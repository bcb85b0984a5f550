// Folder names beyond ASCII: a setup file in a folder whose name the ANSI
// code page (1252 here) cannot hold installs, and names itself in messages
// by its short path; a folder picked in the directory picker whose name has
// a letter of the code page outside ASCII is the folder the edit shows and
// the installation uses.
#include <gtest/gtest.h>

#include "install_harness.h"
#include "pages_support.h"

namespace e2e {
namespace {

constexpr int kEdit = 101, kBrowse = 102;
// The picker's edit has the same number as the directory page's edit, so an id means nothing
// without the window it is looked up in.
constexpr int kPickerEdit = 101, kPickerList = 1121;

// Each byte of the code page gives at most one UTF-16 unit, so size + 1 leaves room for the
// terminator. The length -1 makes n count that terminator, hence n - 1; a failed conversion gives
// an empty string.
std::wstring Wide(const std::string& ansi) {
  std::wstring out(ansi.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &out[0], static_cast<int>(out.size()));
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

class FolderNamesTest : public InstallScenario {
 protected:
  // A folder of the scenario named in Cyrillic and Chinese letters, the setup
  // file (these bytes) in it; returns the file's wide path.
  std::wstring PlaceOutsideTheCodePage(const std::vector<uint8_t>& bytes) {
    // workDir_ is joined without a separator, so it has to end in a backslash.
    std::wstring dir = Wide(workDir_) + L"\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438 \x4E0B\x8F7D\\";
    // ASSERT macros cannot be used in a function that returns a value, so failures here are
    // recorded with EXPECT and the callers have to check HasFailure() before they use the path.
    EXPECT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << LastErrorText();
    std::wstring path = dir + L"setup.exe";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Stays 0 when the file cannot be opened, so the size comparison below fails then as well as
    // after a short write.
    DWORD written = 0;
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << LastErrorText();
    if (file != INVALID_HANDLE_VALUE) {
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      CloseHandle(file);
    }
    EXPECT_EQ(written, bytes.size());
    char probe[MAX_PATH];
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a letter could be replaced by a similar one of the code page
    // without setting lossy, and the check would no longer prove that the name is out of reach.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, probe, MAX_PATH, nullptr, &lossy);
    EXPECT_TRUE(lossy) << "the code page holds the folder's name: the scenario shows nothing";
    return path;
  }
  // Returns an empty string when there is no usable short path: the call failed, the buffer was
  // too small (n is then the size needed), or the result still has letters outside the code page.
  static std::string ShortAnsiPath(const std::wstring& path) {
    WCHAR shortPath[MAX_PATH];
    DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "";
    char out[MAX_PATH];
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortPath, -1, out, MAX_PATH, nullptr, &lossy);
    return lossy ? "" : out;
  }
};

TEST_F(FolderNamesTest, SetupFileInAFolderOutsideTheCodePageInstalls) {
  PlaceBothBrowsers();
  std::wstring setup = PlaceOutsideTheCodePage(demo_);
  // HasFatalFailure() would miss the failures of the helper, which are all non-fatal.
  if (HasFailure()) return;
  SetupRun run;
  ASSERT_TRUE(run.StartWide(setup, workDir_ + "setup.out.txt"));
  HWND page = nullptr;
  DriveToBrowserPage(&run, Choices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  Install(&run, page, &outcome);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.succeeded);
  Leave(&run, outcome);
  const std::string dir = "C:\\Tovan\\Zephyron\\";
  for (const PayloadRecord& r : layout_.records) {
    // Left out are the records that do not land in this folder (flag 0x0001, the shared component,
    // the plug-in) and the uninstaller, whose installed copy is completed with a directory and so
    // differs from its source; for that one only existence is checked below.
    if ((r.flags & 0x0001) || IsShared(r) || IsPlugin(r) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
    EXPECT_TRUE(SameContent(dir + r.name, DemoSource(r.name))) << dir << r.name;
  }
  EXPECT_TRUE(FileExists(dir + "NpU32.exe"));
}

// Where the file has to be named, it is named by a path that ANSI programs
// and the user can use: its short form.
TEST_F(FolderNamesTest, MessagesNameTheFileByItsShortPath) {
  // The copy ends 10 bytes into the payload's directory: the program part is whole and can start,
  // but its directory cannot be read completely.
  std::vector<uint8_t> cut(demo_.begin(), demo_.begin() + layout_.directoryOffset + 10);
  std::wstring setup = PlaceOutsideTheCodePage(cut);
  if (HasFailure()) return;
  std::string shortPath = ShortAnsiPath(setup);
  ASSERT_FALSE(shortPath.empty()) << "Wine made no short name for the folder";
  SetupRun run;
  ASSERT_TRUE(run.StartWide(setup, workDir_ + "setup.out.txt"));
  const std::string message = shortPath + " is damaged or incomplete. Please obtain a new copy of the setup program.";
  HWND box = nullptr;
  ASSERT_TRUE(WaitMessageBox(run.pid(), message, &box, 15000));
  ASSERT_TRUE(Click(box, IDOK));
  DWORD code = 0;
  ASSERT_TRUE(run.WaitExit(&code));
  // This is -1 seen as a DWORD.
  EXPECT_EQ(code, 0xFFFFFFFFu);
}

TEST_F(FolderNamesTest, PickedFolderWithALetterBeyondAsciiIsTheOneInstalledTo) {
  PlaceBothBrowsers();
  const std::string parent = "C:\\Pick", picked = parent + "\\\xDC" "ber";  // C:\Pick\Über in code page 1252
  ASSERT_TRUE(MakeDirectories(picked));
  // The picker opens on the proposed directory: an earlier installation's.
  ASSERT_TRUE(pages::SetUserValue("CurDir", parent));
  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy()));
  HWND welcome = nullptr, directory = nullptr, browsers = nullptr, picker = nullptr;
  ASSERT_TRUE(run.WaitPage(kWelcome, &welcome, nullptr, 15000));
  ASSERT_TRUE(Click(welcome, kNext));
  ASSERT_TRUE(run.WaitPage(kDirectory, &directory, welcome));
  ASSERT_TRUE(Click(directory, kBrowse));
  WindowQuery q;
  q.pid = run.pid();
  q.cls = "#32770";
  q.title = "Please select a directory";
  q.controlId = kPickerList;
  ASSERT_TRUE(WaitWindow(q, &picker));
  // Wine's file dialog moves to the directory in lower case.
  std::string shown;
  EXPECT_TRUE(pages::DoubleClickListEntry(Item(picker, kPickerList), "\xDC" "ber", [&] {
    shown = ItemText(picker, kPickerEdit);
    return lstrcmpiA(shown.c_str(), picked.c_str()) == 0;
  })) << "the picker's edit reads \"" << shown << "\", not \"" << picked << "\"";
  ASSERT_TRUE(Click(picker, IDOK));
  ASSERT_TRUE(WaitGone(picker, "the picker"));
  EXPECT_TRUE(PollUntil([&] { return ItemText(directory, kEdit) == shown; }, 2000)) << ItemText(directory, kEdit);
  ASSERT_TRUE(Click(directory, kNext));
  ASSERT_TRUE(run.WaitPage(kBrowsers, &browsers, directory)) << "the directory page did not take the picked folder";
  InstallOutcome outcome;
  Install(&run, browsers, &outcome);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.succeeded);
  Leave(&run, outcome);
  EXPECT_TRUE(SameContent(picked + "\\npsa32.exe", DemoSource("npsa32.exe"))) << picked << "\\npsa32.exe";
  std::string curDir;
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "CurDir", &curDir));
  EXPECT_EQ(lstrcmpiA(curDir.c_str(), picked.c_str()), 0) << curDir;
}

}  // namespace
}  // namespace e2e
