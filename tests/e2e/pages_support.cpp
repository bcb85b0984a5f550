#include "pages_support.h"

#include <cstdio>
#include <map>

#include "image.h"

namespace e2e {
namespace pages {

// ---------------------------------------------------------------------------
// The host side

int HostRun(const std::string& script, std::string* output, DWORD timeoutMs) {
  return RunHostScript(script, TempDir(), output, timeoutMs);
}

void ExpectInstalledAndLeave(SetupRun& run) {
  HWND finish = nullptr;
  // The poll ends on a message box or a dead process as well as on the finish page, so a failed
  // installation is reported at once and not after the full minute. The assertions below then tell
  // the three outcomes apart.
  ASSERT_TRUE(PollUntil(
      [&] {
        if (FindAnyMessageBox(run.pid()) || !run.process().Running()) return true;
        if (Text(run.frame()) == FrameTitle(kEnd)) finish = run.CurrentPage();
        return finish != nullptr;
      },
      60000));
  std::string box;
  ASSERT_FALSE(FindAnyMessageBox(run.pid(), &box)) << "\"" << box << "\"";
  ASSERT_NE(finish, nullptr) << "the program ended without a finish page";
  // A page caught while it is still being set up can read empty for a moment.
  const std::string success = "Zephyron! has been successfully installed.";
  // Only the start of the text is compared, so whatever follows the success sentence is accepted.
  EXPECT_TRUE(PollUntil([&] { return ItemText(finish, 101).compare(0, success.size(), success) == 0; }, 5000))
      << ItemText(finish, 101);
  ASSERT_TRUE(Click(finish, kQuit));
  DWORD code = 1;
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 0u);
}

// Records the undo command in the E2E_HOST_UNDO file before the change runs, so the suite can
// still restore the host if the test program dies in between. The new list is built beside the old
// one and moved over it; after changes A and B it reads undo B, undo A. If recording fails, the
// script exits with 99 and the change never runs.
testing::AssertionResult HostChanges::Make(const std::string& change, const std::string& undo) {
  std::string record;
  std::string file = Env("E2E_HOST_UNDO");
  // Newest first, so that the suite undoes in the right order too.
  if (!file.empty())
    record = "{ printf '%s\\n' " + ShellQuote(undo) + " && { [ ! -f " + ShellQuote(file) + " ] || cat " + ShellQuote(file) +
             "; }; } >" + ShellQuote(file + ".new") + " && mv " + ShellQuote(file + ".new") + " " + ShellQuote(file) +
             " || exit 99\n";
  std::string out;
  int status = HostRun(record + change, &out);
  // A failed change may have been half made, so its undo runs at once and is not kept in undo_.
  // The undo command must therefore cope with a change that never took effect.
  if (status != 0) {
    HostRun(undo);
    return testing::AssertionFailure() << "on the host: " << change << "\n  exit " << status << ": " << out;
  }
  undo_.push_back(undo);
  return testing::AssertionSuccess();
}

void HostChanges::UndoAll() {
  if (undo_.empty()) return;
  bool undone = true;
  while (!undo_.empty()) {
    // HostRun stands on the left of the && so that every undo runs even after an earlier one has
    // failed.
    undone = HostRun(undo_.back()) == 0 && undone;
    undo_.pop_back();
  }
  // What could not be undone now stays for the suite, which tries again
  // once every process of the prefix has ended.
  std::string file = Env("E2E_HOST_UNDO");
  // The file goes only when all undos succeeded. After a single failure it stays whole, so
  // commands that already worked may be run a second time.
  if (undone && !file.empty()) HostRun("rm -f " + ShellQuote(file));
}

namespace {
// Wine finds a drive through a link with a lower-case name: 'D' gives $WINEPREFIX/dosdevices/d:.
std::string DrivePath(char letter) {
  std::string prefix = Env("WINEPREFIX");
  char name[4] = {static_cast<char>(tolower(letter)), ':', 0, 0};
  return prefix + "/dosdevices/" + name;
}
}  // namespace

testing::AssertionResult MapDrive(char letter, const std::string& unixDir) {
  if (Env("WINEPREFIX").empty()) return testing::AssertionFailure() << "WINEPREFIX is not set";
  std::string out;
  // With -n an existing link is replaced; without it, ln would follow the link and put the new one
  // inside the directory it points to.
  if (HostRun("ln -sfn " + ShellQuote(unixDir) + " " + ShellQuote(DrivePath(letter)), &out) != 0)
    return testing::AssertionFailure() << "cannot map " << letter << ": to " << unixDir << ": " << out;
  return testing::AssertionSuccess();
}

testing::AssertionResult UnmapDrive(char letter) {
  if (Env("WINEPREFIX").empty()) return testing::AssertionFailure() << "WINEPREFIX is not set";
  std::string out;
  if (HostRun("rm -f " + ShellQuote(DrivePath(letter)), &out) != 0)
    return testing::AssertionFailure() << "cannot unmap " << letter << ": " << out;
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Registry and files

const char kAppPaths[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const char kProductKey[] = "Software\\Tovan\\Zephyron\\Main";

namespace {
// Opens the key, or creates it if missing, and writes one string. An empty name sets the key's
// default value.
testing::AssertionResult SetString(HKEY root, const std::string& key, const std::string& name,
                                   const std::string& value) {
  HKEY k;
  LONG r = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return testing::AssertionFailure() << "cannot create " << key << ": " << LastErrorText(r);
  // The size counts the terminating null, which REG_SZ data has to include.
  r = RegSetValueExA(k, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
  if (r != ERROR_SUCCESS)
    return testing::AssertionFailure() << "cannot set " << key << "\\" << name << ": " << LastErrorText(r);
  return testing::AssertionSuccess();
}
}  // namespace

// An empty path removes the registration, and a key that was not there counts as success, so a
// test can call this without knowing the earlier state.
testing::AssertionResult RegisterBrowser(const std::string& exe, const std::string& path) {
  std::string key = std::string(kAppPaths) + "\\" + exe;
  if (!path.empty()) return SetString(HKEY_LOCAL_MACHINE, key, "", path);
  LONG r = RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
  if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
    return testing::AssertionFailure() << "cannot delete " << key << ": " << LastErrorText(r);
  return testing::AssertionSuccess();
}

testing::AssertionResult SetUserValue(const std::string& name, const std::string& value) {
  return SetString(HKEY_CURRENT_USER, kProductKey, name, value);
}

testing::AssertionResult PreferNativeExplorer() {
  return SetString(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", "iexplore.exe", "native");
}

std::string FixtureBrowsers() {
  // The test program lies in <win32 build>\tests\e2e\.
  return ProgramDir() + "..\\..\\fixtures\\browsers\\";
}

// The variant's prefix picks the source program: "navigator-3.0" takes netscape.exe, a name
// starting with "explorer" takes iexplore.exe. The copy may have another name and overwrites an
// existing file. Without plugins, a Plugins directory already there is left alone.
testing::AssertionResult PlaceBrowser(const std::string& variant, const std::string& dir, const std::string& name,
                                      bool plugins) {
  std::string from = FixtureBrowsers() + variant + "\\" +
                     (variant.compare(0, 8, "explorer") == 0 ? "iexplore.exe" : "netscape.exe");
  if (!MakeDirectories(dir)) return testing::AssertionFailure() << "cannot create " << dir;
  std::string to = dir + "\\" + name;
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
    return testing::AssertionFailure() << "cannot copy " << from << " to " << to << ": " << LastErrorText()
                                       << " (build the fake_browsers target)";
  if (plugins && !MakeDirectories(dir + "\\Plugins"))
    return testing::AssertionFailure() << "cannot create " << dir << "\\Plugins";
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The UI

namespace {

testing::AssertionResult DoubleClickOnce(HWND list, const std::string& name) {
  int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)), index = -1;
  WCHAR wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, MAX_PATH);
  std::wstring want = wide, bracketed = L"[" + want + L"]";
  for (int i = 0; i < count && index < 0; ++i) {
    WCHAR item[MAX_PATH] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) >= MAX_PATH) continue;
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item));
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, item, -1, want.c_str(), -1) == CSTR_EQUAL ||
        CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, item, -1, bracketed.c_str(), -1) == CSTR_EQUAL)
      index = i;
  }
  if (index < 0) return testing::AssertionFailure() << "no entry for " << name << " in the list";
  SendMessageA(list, LB_SETTOPINDEX, index, 0);
  int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  int height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  RECT client = ClientScreenRect(list);
  POINT at = {client.left + 20, client.top + (index - top) * height + height / 2};
  testing::AssertionResult active = Activate(GetAncestor(list, GA_ROOT));
  if (!active) return active;
  int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  std::vector<INPUT> clicks(5);
  for (INPUT& in : clicks) in.type = INPUT_MOUSE;
  clicks[0].mi.dx = (at.x * 65535 + w / 2) / (w - 1);
  clicks[0].mi.dy = (at.y * 65535 + h / 2) / (h - 1);
  clicks[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  clicks[1].mi.dwFlags = clicks[3].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[2].mi.dwFlags = clicks[4].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  if (SendInput(static_cast<UINT>(clicks.size()), clicks.data(), sizeof(INPUT)) != clicks.size())
    return testing::AssertionFailure() << "SendInput: " << LastErrorText();
  return testing::AssertionSuccess();
}

}  // namespace

testing::AssertionResult DoubleClickListEntry(HWND list, const std::string& name, const std::function<bool()>& moved) {
  // A busy machine can split the two clicks or move the list under them;
  // while the entry is still listed the dialog has not moved, so try again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::AssertionResult clicked = DoubleClickOnce(list, name);
    // Gone from the list at the second try: the first one took effect late.
    if (!clicked) return attempt > 0 && moved() ? testing::AssertionSuccess() : clicked;
    if (PollUntil(moved, 3000)) return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "two double-clicks on " << name << " did not move the dialog";
}

testing::AssertionResult MouseClick(HWND window) {
  RECT r = ScreenRect(window);
  int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  INPUT in[3] = {};
  in[0].type = INPUT_MOUSE;
  // Absolute positions run from 0 to 65535 across the virtual desktop. With w = 1024, x = 512
  // gives 33554432 / 1023 = 32800, and the last pixel, 1023, gives 65535.
  in[0].mi.dx = (x * 65535 + w / 2) / (w - 1);
  in[0].mi.dy = (y * 65535 + h / 2) / (h - 1);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  in[1] = in[0];
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2] = in[0];
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // The button events carry no move flag, so they act where the first event left the pointer.
  in[1].mi.dx = in[1].mi.dy = in[2].mi.dx = in[2].mi.dy = 0;
  if (SendInput(3, in, sizeof(INPUT)) != 3) return Failure("SendInput refused the click: " + LastErrorText());
  return testing::AssertionSuccess();
}

// Does nothing unless E2E_SHOTS names a directory. A shot that cannot be taken or written does not
// fail the test.
void PageShot(const std::string& name) {
  std::string dir = Env("E2E_SHOTS");
  if (dir.empty()) return;
  if (dir.back() != '\\') dir += '\\';
  MakeDirectories(dir);
  // Let the last paint reach the screen.
  Pause(250);
  Image screen;
  std::string path = dir + name + ".bmp";
  if (CaptureScreen(&screen) && WriteBmp(screen, path)) printf("  page shot: %s\n", path.c_str());
}

std::string Message(int id, const std::string& insert) {
  static const std::map<int, std::string> texts = {
      {38, "Invalid directory!"},
      {41, "Cannot create %s!"},
      {42, "There is not enough disk space in the target directory. Do you want to try anyway?"},
      {54, "%s cannot be the installation folder: it is not a folder below the root of a drive or a share. Please "
           "enter a full path, such as C:\\Program Files\\Tovan\\Zephyron."},
      {55, "%s cannot be the installation folder: a name in it ends in a blank or a dot or is a device name (such "
           "as CON), or the folder is a link to another place. Please enter another folder, such as C:\\Program "
           "Files\\Tovan\\Zephyron."},
      {43, "You cannot install Zephyron! and Tovan Kalderra in the same directory. Please enter another location."},
      {49, "The directory %s does not exist. \n\nDo you want to create it?\n\nIf you choose \"No\", you will have "
           "to re-enter a different location."},
      {68, "The 32 bit version of Zephyron! doesn't work with a 16 bit version of Netscape Navigator. Please select "
           "another directory."},
      {69, "Zephyron! may not work with this version of Netscape Navigator. Do you want to continue?"},
      {70, "This program didn't find Netscape Navigator at the specified location. Do you want to continue?"},
      {71, "Cannot find the Plugins directory in the directory of Netscape Navigator. Please select another "
           "directory."},
      {73, "The 32 bit version of Zephyron! doesn't work with a 16 bit version of Microsoft Internet Explorer. "
           "Please select another directory."},
      {74, "Zephyron! may not work with this version of Microsoft Internet Explorer. Do you want to continue?"},
      {75, "This program didn't find Microsoft Internet Explorer at the specified location. Do you want to "
           "continue?"},
      {77, "Cannot find the Plugins directory in the directory of Microsoft Internet Explorer. Please select "
           "another directory."},
  };
  auto it = texts.find(id);
  if (it == texts.end()) return "(no message " + std::to_string(id) + ")";
  std::string text = it->second;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, insert);
  return text;
}

testing::AssertionResult ToDirectoryPage(SetupRun& run, const std::string& setup, HWND* page) {
  testing::AssertionResult r = run.Start(setup);
  if (!r) return r;
  HWND welcome = nullptr;
  r = run.WaitPage(kWelcome, &welcome, nullptr, 15000);
  if (!r) return r;
  r = Click(welcome, kNext);
  if (!r) return r;
  return run.WaitPage(kDirectory, page, welcome);
}

// No message box is answered here, so the directory in the edit must pass every check without a
// question, or the wait fails.
testing::AssertionResult ToBrowserPage(SetupRun& run, HWND directoryPage, HWND* page) {
  testing::AssertionResult r = Click(directoryPage, kNext);
  if (!r) return r;
  return run.WaitPage(kBrowsers, page, directoryPage);
}

testing::AssertionResult StaysQuiet(SetupRun& run, HWND page, DWORD ms) {
  std::string box;
  DWORD start = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  // Success always takes the full time, since a box may appear late.
  while (GetTickCount() - start < ms) {
    if (FindAnyMessageBox(run.pid(), &box)) return Failure("a message box reads \"" + box + "\"");
    if (!IsWindow(page) || !IsWindowVisible(page))
      return Failure("the page was left; the frame reads \"" + Text(run.frame()) + "\"");
    Pause(kPollMs);
  }
  return testing::AssertionSuccess();
}

// The program has to end on this one click; a box asking for confirmation would go unanswered and
// WaitExit would fail.
void QuitFrom(SetupRun& run, HWND page) {
  ASSERT_TRUE(Click(page, kQuit));
  DWORD code = 1;
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 0u);
}

}  // namespace pages
}  // namespace e2e
