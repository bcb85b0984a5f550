/*
 * Drives a Windows program from outside for end-to-end tests: it starts processes, finds their
 * windows, clicks and types into them, and reads back text, files, registry values and output. A
 * WindowQuery is turned into window handles by FindWindows, and the click, text, focus and message
 * box helpers build on those handles. Waiting for a condition goes through PollUntil, which serves
 * this thread's own messages between two looks. Steps that can fail return a googletest
 * AssertionResult, and those built by Failure also save a screenshot in the results directory. The
 * screenshot counter and the host script serial are plain statics without a lock, so calls belong
 * on one thread.
 */
#include "driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image.h"

namespace e2e {

// ---------------------------------------------------------------------------
// Environment and files

std::string Env(const char* name, const std::string& fallback) {
  char buffer[4096];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // On success n excludes the terminator, but for a value that does not fit it is the size needed,
  // so n >= sizeof buffer means too long. An unset, empty or too long variable gives the fallback.
  if (n == 0 || n >= sizeof buffer) return fallback;
  return std::string(buffer, n);
}

namespace {
std::string WithSlash(std::string path) {
  // An empty path stays empty, because a lone backslash would mean the root of the current drive.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}
}  // namespace

std::string ProgramDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  size_t slash = p.find_last_of("\\/");
  // The slash is kept, so callers can append a name directly: "C:\t\e2e.exe" gives "C:\t\".
  return slash == std::string::npos ? std::string(".\\") : p.substr(0, slash + 1);
}

std::string ResultsDir() {
  std::string dir = WithSlash(Env("E2E_RESULTS", ProgramDir() + "e2e-results"));
  MakeDirectories(dir);
  return dir;
}

std::string TempDir() {
  char path[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, path);
  return WithSlash(std::string(path, n));
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  // Sharing must allow what other holders of the file do, or the open fails. This is what lets
  // Process::Stdout read the output while the program still has the file open for writing.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(f, nullptr), got = 0;
  bytes->assign(size, 0);
  // An empty file counts as read without a call. A read shorter than the size taken above counts
  // as a failure.
  bool ok = size == 0 || (::ReadFile(f, bytes->data(), size, &got, nullptr) && got == size);
  CloseHandle(f);
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // CREATE_ALWAYS drops the old content, and share mode 0 keeps others from opening the file until
  // it is closed.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = bytes.empty() ||
            (::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size());
  // CloseHandle stands first so that the handle is closed even when the write failed.
  return CloseHandle(f) && ok;
}

// Creates missing parents first, by recursion. For "C:\a\b\" the trailing slash goes, the last
// slash is at 4, so "C:\a" is made first; there the slash is at 2, which stops the recursion
// before the drive "C:".
bool MakeDirectories(const std::string& path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  if (p.empty() || DirectoryExists(p)) return true;
  size_t slash = p.find_last_of("\\/");
  if (slash != std::string::npos && slash > 2 && !MakeDirectories(p.substr(0, slash))) return false;
  // ERROR_ALREADY_EXISTS covers a directory that someone else made after the check above.
  return CreateDirectoryA(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Returns bare names without the directory, in the order the file system gives them. A missing
// directory and a pattern without a match both give an empty list.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((WithSlash(dir) + pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return names;
}

std::string LastErrorText(DWORD error) {
  char text[512] = "";
  // No arguments are passed for the inserts, so placeholders such as %1 must be left alone. If the
  // system has no text for the number, the buffer stays empty and the result is the number only.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                 sizeof text, nullptr);
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return "error " + std::to_string(error) + (s.empty() ? "" : " (" + s + ")");
}

bool ReadRegString(HKEY root, const std::string& key, const std::string& value, std::string* out) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  char data[4096];
  // One byte is held back for the zero added below, since the registry may store a string without
  // its terminator. A value longer than 4095 bytes makes the query fail.
  DWORD type = 0, size = sizeof data - 1;
  // A null name asks for the key's default value, so an empty value name reads that one.
  LONG r = RegQueryValueExA(k, value.empty() ? nullptr : value.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  // REG_EXPAND_SZ text is returned as stored, with names such as %PATH% not expanded.
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  data[size] = 0;
  *out = data;  // the stored terminator, if any, ends the text
  return true;
}

bool ReadRegDword(HKEY root, const std::string& key, const std::string& value, DWORD* out) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  // The size limits the query to four bytes; a longer value fails. A short value of another type
  // may still be written to *out, so *out counts only when the result is true.
  DWORD type = 0, size = sizeof *out;
  LONG r = RegQueryValueExA(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS && type == REG_DWORD;
}

bool RegKeyExists(HKEY root, const std::string& key) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

std::vector<std::string> ReadRegMultiString(HKEY root, const std::string& key, const std::string& value) {
  std::vector<std::string> strings;
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return strings;
  std::vector<char> data(65536);
  // The vector starts out as zeros and its last two bytes are never offered to the query, so a
  // list stored without terminators still ends inside the buffer.
  DWORD size = static_cast<DWORD>(data.size() - 2), type = 0;
  LONG r = RegQueryValueExA(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (r == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    // Each string with its zero, then one more zero that ends the list.
    if (size > 0 && data[size - 1] == 0) --size;
    // The bytes "a", 0, "bc", 0, 0 have size 6, cut to 5 above. The loop takes "a" at 0 and "bc"
    // at 2, then stops at 5; without the cut it would add an empty string for the closing zero.
    for (size_t at = 0; at < size;) {
      strings.emplace_back(&data[at]);
      at += strings.back().size() + 1;
    }
  }
  RegCloseKey(k);
  return strings;
}

// ---------------------------------------------------------------------------
// Failures

std::string FailureScreenshot(const std::string& label) {
  // The statics number the pictures within one test: the first is "Suite.Name-1.bmp", the next
  // "Suite.Name-2.bmp", and a test with another name starts again at 1.
  static std::string lastTest;
  static int counter = 0;
  std::string name = "unnamed";
  // There is no current test while googletest runs code outside one, such as suite set-up; the
  // name then stays "unnamed".
  if (const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(t->test_suite_name()) + "." + t->name();
  if (name != lastTest) {
    lastTest = name;
    counter = 0;
  }
  ++counter;
  // Parameterized tests have slashes in their names, which would be read as directories:
  // "Sizes/Open.Works/0" becomes "Sizes_Open.Works_0". The label is appended later without this
  // replacement, so it must be valid in a file name. The cast is needed because isalnum is
  // undefined for negative values.
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  std::string path = ResultsDir() + name + "-" + std::to_string(counter) + (label.empty() ? "" : "-" + label) + ".bmp";
  Image image;
  // A failed capture gives a remark in place of the path, so the failure message it goes into
  // still reads well.
  if (!CaptureScreen(&image)) return "(no screenshot: the screen could not be read)";
  if (!WriteBmp(image, path)) return "(no screenshot: " + path + " could not be written)";
  return path;
}

testing::AssertionResult Failure(const std::string& message) {
  // The screen is captured while the message is built, so call this at the moment of failure,
  // before anything is closed.
  return testing::AssertionFailure() << message << "\n  screenshot: " << FailureScreenshot();
}

namespace {
// Waits up to ms while serving this thread's own messages: a window of the
// test (such as a cover window) must answer what the program under test sends
// it, or that program blocks.
DWORD WaitServing(HANDLE object, DWORD ms) {
  // Times are compared as unsigned differences, which stay right when the tick count wraps: from
  // 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    // The queue must be emptied before each wait, since MsgWaitForMultipleObjects does not wake
    // for messages that were already looked at and left there.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DWORD spent = GetTickCount() - start;
    // When the time is up the object gets one last look, so one signalled during message handling
    // is not reported as a timeout.
    if (spent >= ms) return object ? WaitForSingleObject(object, 0) : WAIT_TIMEOUT;
    DWORD r = MsgWaitForMultipleObjects(object ? 1 : 0, object ? &object : nullptr, FALSE, ms - spent, QS_ALLINPUT);
    // With an object, index 0 is the object and the next index means messages. Without one, index
    // 0 itself means messages, so the loop goes round to serve them.
    if (object && r == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    if (r == WAIT_TIMEOUT) return WAIT_TIMEOUT;
    if (r == WAIT_FAILED) {
      // A failing wait returns at once; the sleep keeps a polling caller from spinning at full
      // speed.
      Sleep(kPollMs);
      return WAIT_FAILED;
    }
  }
}
}  // namespace

void Pause(DWORD ms) { WaitServing(nullptr, ms); }

bool PollUntil(const std::function<bool()>& cond, DWORD timeoutMs, DWORD intervalMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (cond()) return true;
    // The condition is tested once more after the time is up, so a change during the last pause
    // still counts. It therefore runs at least once, even with a timeout of 0, and must bear being
    // called repeatedly.
    if (GetTickCount() - start >= timeoutMs) return cond();
    WaitServing(nullptr, intervalMs);
  }
}

// ---------------------------------------------------------------------------
// Processes

Process::~Process() { Kill(); }

testing::AssertionResult Process::Start(const std::string& exe, const std::string& args,
                                        const std::string& stdoutPath) {
  // One object holds at most one process, so an earlier one is ended before its handle and output
  // path are replaced.
  Kill();
  exe_ = exe;
  stdoutPath_ = stdoutPath.empty() ? exe + ".out.txt" : stdoutPath;
  // The output handle must be inheritable, and CreateProcess must be told to inherit handles, for
  // the child to write straight into the file.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(stdoutPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    return testing::AssertionFailure() << "cannot create " << stdoutPath_ << ": " << LastErrorText();
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  // The quotes keep a path with spaces together as the program's first argument; args are passed
  // on as given, so the caller quotes them.
  std::string commandLine = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
  // CreateProcess takes a writable, zero-terminated buffer, hence the copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  // Started from its own directory, as a double-click in a file manager would.
  std::string dir = exe.substr(0, exe.find_last_of("\\/") + 1);
  // If exe has no slash, npos + 1 wraps to 0 and dir is empty; the null pointer then lets the
  // child take over this process's current directory.
  BOOL ok = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  // The error is saved before CloseHandle, which may change it.
  DWORD error = GetLastError();
  // The child has its own inherited copy, so this one is not needed whether or not the start
  // worked.
  CloseHandle(out);
  if (!ok) return testing::AssertionFailure() << "cannot start " << commandLine << ": " << LastErrorText(error);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return testing::AssertionSuccess();
}

// The counterpart of Start for paths that the ANSI code page may not be able to express. It passes
// no arguments, and the caller must name the output file, as none is derived from exe.
testing::AssertionResult Process::StartWide(const std::wstring& exe, const std::string& stdoutPath) {
  Kill();
  exe_ = "(wide path)";
  stdoutPath_ = stdoutPath;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(stdoutPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    return testing::AssertionFailure() << "cannot create " << stdoutPath_ << ": " << LastErrorText();
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::wstring dir = exe.substr(0, exe.find_last_of(L"\\/") + 1);
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  BOOL ok = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                           dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  DWORD error = GetLastError();
  CloseHandle(out);
  if (!ok) return testing::AssertionFailure() << "cannot start the program at a wide path: " << LastErrorText(error);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return testing::AssertionSuccess();
}

bool Process::Running() const {
  // Waiting 0 ms only tests the handle. Unlike comparing the exit code with STILL_ACTIVE, this is
  // also right for a program that ends with 259.
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// The handle stays open afterwards, so the exit code can be asked for again until Kill or another
// start. A null code only waits.
testing::AssertionResult Process::WaitExit(DWORD* code, DWORD timeoutMs) {
  if (!process_) return testing::AssertionFailure() << "no process was started";
  DWORD start = GetTickCount();
  // Waits in short slices while serving messages. If the time runs out between the loop test and
  // the subtraction, the difference wraps to a huge number, and std::min still limits the slice to
  // kPollMs * 5.
  while (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 && GetTickCount() - start < timeoutMs)
    WaitServing(process_, std::min<DWORD>(kPollMs * 5, timeoutMs - (GetTickCount() - start)));
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
    return Failure(exe_ + " (pid " + std::to_string(pid_) + ") did not end within " +
                   std::to_string(timeoutMs) + " ms");
  DWORD c = 0;
  GetExitCodeProcess(process_, &c);
  if (code) *code = c;
  return testing::AssertionSuccess();
}

void Process::Kill() {
  // Makes repeated calls harmless, such as the one from the destructor after an explicit Kill.
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 0xDEAD);
    // TerminateProcess only starts the ending. The wait gives the process up to five seconds to be
    // gone, so that the next step does not meet its open files or windows.
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
  // Only the handle is reset; the output path stays, so Stdout still works after Kill.
  process_ = nullptr;
}

// Holds standard error too, since both streams go to the same file. A file that cannot be read
// gives an empty string.
std::string Process::Stdout() const {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(stdoutPath_, &bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------------------
// Windows

std::string WindowQuery::Describe() const {
  // Names the criteria that FindWindows applies, except visibleOnly, for use in failure messages.
  std::string d = parent ? "child window" : "window";
  if (!cls.empty()) d += " of class \"" + cls + "\"";
  if (!title.empty()) d += " titled \"" + title + "\"";
  if (controlId >= 0) {
    d += " with control " + std::to_string(controlId);
    if (!controlText.empty()) d += " reading \"" + controlText + "\"";
  }
  if (pid) d += " of process " + std::to_string(pid);
  if (parent) d += " under " + ClassOf(parent) + " \"" + Text(parent) + "\"";
  return d;
}

// Sends the messages itself because GetWindowText does not fetch the text of a control in another
// process. The timeouts keep a hung program from blocking the test; the result is then empty, the
// same as for a window without text.
std::string Text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return "";
  // The spare bytes leave room for the terminator. Text that grew since its length was asked for
  // is cut to the buffer.
  std::vector<char> buffer(length + 2, 0);
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                           SMTO_ABORTIFHUNG, 2000, &got))
    return "";
  return std::string(buffer.data());
}

std::string ClassOf(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND Item(HWND parent, int id) { return GetDlgItem(parent, id); }

std::string ItemText(HWND parent, int id) {
  HWND item = GetDlgItem(parent, id);
  return item ? Text(item) : std::string();
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

// True only for BST_CHECKED: an indeterminate box counts as unchecked, and so does a button that
// does not answer, because state stays 0.
bool IsChecked(HWND button) {
  DWORD_PTR state = 0;
  SendMessageTimeoutA(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
  return state == BST_CHECKED;
}

RECT ScreenRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

RECT ClientScreenRect(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // Client coordinates start at 0,0, so both corners are moved to the screen. Given two points in
  // one call, MapWindowPoints treats them as a rectangle and keeps left and right in order for a
  // mirrored window.
  MapWindowPoints(window, nullptr, corners, 2);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

namespace {
// A field left empty, zero or, for controlId, negative matches anything; class and texts must
// match exactly. The text comparisons come after the cheaper tests because Text sends messages and
// may wait seconds on a hung window.
bool Matches(HWND w, const WindowQuery& q) {
  if (q.visibleOnly && !IsWindowVisible(w)) return false;
  if (q.pid && ProcessOf(w) != q.pid) return false;
  if (!q.cls.empty() && ClassOf(w) != q.cls) return false;
  if (!q.title.empty() && Text(w) != q.title) return false;
  if (q.controlId >= 0) {
    // GetDlgItem sees direct children only, so a control nested in a page is found only with that
    // page as w.
    HWND c = GetDlgItem(w, q.controlId);
    if (!c) return false;
    if (!q.controlText.empty() && Text(c) != q.controlText) return false;
  }
  return true;
}

BOOL CALLBACK CollectTop(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

std::vector<HWND> Candidates(HWND parent) {
  std::vector<HWND> all;
  if (!parent) {
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&all));
  } else {
    // Walks the direct children in Z order, without descending to grandchildren. A child destroyed
    // during the walk makes GetWindow return null and ends the list early.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
  }
  return all;
}
}  // namespace

std::vector<HWND> FindWindows(const WindowQuery& query) {
  std::vector<HWND> found;
  for (HWND w : Candidates(query.parent))
    if (Matches(w, query)) found.push_back(w);
  return found;
}

testing::AssertionResult WaitWindow(const WindowQuery& query, HWND* found, DWORD timeoutMs) {
  HWND hit = nullptr;
  if (PollUntil(
          [&] {
            std::vector<HWND> all = FindWindows(query);
            // With several matches the first one listed is used, so a query must be narrow enough
            // to single out its window.
            hit = all.empty() ? nullptr : all.front();
            return hit != nullptr;
          },
          timeoutMs)) {
    if (found) *found = hit;
    return testing::AssertionSuccess();
  }
  std::string seen;
  // The failure lists what the process does show, which tells a wrong title or an unexpected box
  // from a program that showed nothing.
  if (query.pid) {
    for (HWND w : TopLevelWindows(query.pid, true)) seen += "\n    " + ClassOf(w) + " \"" + Text(w) + "\"";
    if (seen.empty()) seen = "\n    (none)";
    seen = "\n  visible windows of the process:" + seen;
  }
  return Failure("no " + query.Describe() + " within " + std::to_string(timeoutMs) + " ms" + seen);
}

testing::AssertionResult WaitGone(HWND window, const std::string& what, DWORD timeoutMs) {
  // A hidden window counts as gone, as some programs hide a window and keep it for later.
  if (PollUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs))
    return testing::AssertionSuccess();
  return Failure(what + " still there after " + std::to_string(timeoutMs) + " ms");
}

std::vector<HWND> TopLevelWindows(DWORD pid, bool visibleOnly) {
  WindowQuery q;
  q.pid = pid;
  q.visibleOnly = visibleOnly;
  return FindWindows(q);
}

testing::AssertionResult SetText(HWND parent, int id, const std::string& text) {
  HWND edit = GetDlgItem(parent, id);
  if (!edit) return Failure("no control " + std::to_string(id) + " to type into");
  DWORD_PTR r = 0;
  // WM_SETTEXT replaces the whole text, and Windows carries the string across to the other
  // process. The call can succeed and the control still refuse, which shows as r being zero.
  if (!SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 2000, &r) ||
      !r)
    return Failure("WM_SETTEXT to control " + std::to_string(id) + " failed");
  return testing::AssertionSuccess();
}

namespace {
// Why a user could not click the button now; empty when they could.
std::string WhyNotClickable(HWND parent, int id, HWND* found) {
  // Walks from the button up to its top-level window. Each level is tested because IsWindowEnabled
  // looks at the window's own state only. *found is set only when the returned reason is empty.
  HWND button = GetDlgItem(parent, id);
  std::string name = "button " + std::to_string(id);
  if (!button) return "no " + name + " on " + ClassOf(parent) + " \"" + Text(parent) + "\"";
  name += " \"" + Text(button) + "\"";
  if (_stricmp(ClassOf(button).c_str(), "Button") != 0) return "control " + name + " is no button";
  if (!IsWindowVisible(button)) return name + " is not visible: a user cannot click it";
  // A user cannot click into a disabled window either, such as a page whose
  // main window a modal box has disabled.
  for (HWND w = button; w; w = GetAncestor(w, GA_PARENT)) {
    if (w == GetDesktopWindow()) break;
    if (!IsWindowEnabled(w)) return name + " is disabled (or sits in a disabled window): a user cannot click it";
  }
  *found = button;
  return "";
}
}  // namespace

testing::AssertionResult Click(HWND parent, int id) {
  HWND button = nullptr;
  std::string why = WhyNotClickable(parent, id, &button);
  if (!why.empty()) return Failure(why);
  // Posted and not sent: a click that opens a modal box would hold a sender until that box closes.
  // Success means only that the message was queued, so the caller has to wait for the effect.
  if (!PostMessageA(button, BM_CLICK, 0, 0))
    return Failure("posting BM_CLICK to button " + std::to_string(id) + ": " + LastErrorText());
  return testing::AssertionSuccess();
}

// For use inside polling, where a refusal is expected: unlike Click it takes no screenshot.
bool TryClick(HWND parent, int id) {
  HWND button = nullptr;
  return WhyNotClickable(parent, id, &button).empty() && PostMessageA(button, BM_CLICK, 0, 0);
}

testing::AssertionResult PostSysCommand(HWND window, WPARAM command) {
  if (!PostMessageA(window, WM_SYSCOMMAND, command, 0)) return Failure("posting WM_SYSCOMMAND: " + LastErrorText());
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Real input

testing::AssertionResult Activate(HWND window) {
  if (PollUntil(
          [&] {
            // Windows may refuse SetForegroundWindow, so the request is repeated on each poll and
            // success is believed only once the system reports the window in front.
            if (GetForegroundWindow() == window) return true;
            SetForegroundWindow(window);
            return false;
          },
          3000))
    return testing::AssertionSuccess();
  return Failure("cannot make " + ClassOf(window) + " \"" + Text(window) + "\" the foreground window");
}

namespace {
bool SendKeys(std::vector<INPUT>& inputs) {
  // One SendInput call keeps other input from falling between the events. It returns how many were
  // inserted, and fewer than asked for is a failure.
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}
INPUT Key(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  // The scan code is for programs that look at it; the virtual key still decides, as
  // KEYEVENTF_SCANCODE is not set.
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}
}  // namespace

// The keys go to whatever has the focus, so Activate or WaitFocus belongs before this. Alt goes
// down first and up last, so that it encloses the key.
testing::AssertionResult PressKey(WORD vk, bool alt) {
  std::vector<INPUT> inputs;
  if (alt) inputs.push_back(Key(VK_MENU, false));
  inputs.push_back(Key(vk, false));
  inputs.push_back(Key(vk, true));
  if (alt) inputs.push_back(Key(VK_MENU, true));
  if (!SendKeys(inputs)) return Failure("SendInput refused key " + std::to_string(vk) + ": " + LastErrorText());
  return testing::AssertionSuccess();
}

testing::AssertionResult TypeText(const std::string& text) {
  for (char c : text) {
    SHORT scan = VkKeyScanA(c);
    if (scan == -1) return Failure(std::string("no key for character '") + c + "'");
    // The low byte is the key and bit 0 of the high byte is Shift: on a US layout 'A' gives
    // 0x0141, so key 0x41 with Shift.
    WORD vk = LOBYTE(scan);
    bool shift = HIBYTE(scan) & 1;
    std::vector<INPUT> inputs;
    if (shift) inputs.push_back(Key(VK_SHIFT, false));
    inputs.push_back(Key(vk, false));
    inputs.push_back(Key(vk, true));
    if (shift) inputs.push_back(Key(VK_SHIFT, true));
    if (!SendKeys(inputs)) return Failure("SendInput refused: " + LastErrorText());
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult WaitFocus(HWND window, DWORD timeoutMs) {
  HWND focus = nullptr;
  if (PollUntil(
          [&] {
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            // Thread 0 means the foreground thread, so the focus is seen in another process too,
            // where GetFocus would know only this thread's.
            if (!GetGUIThreadInfo(0, &info)) return false;
            focus = info.hwndFocus;
            return focus == window;
          },
          timeoutMs))
    return testing::AssertionSuccess();
  return Failure("the keyboard focus is not on " + ClassOf(window) + " \"" + Text(window) + "\" but on " +
                 (focus ? ClassOf(focus) + " \"" + Text(focus) + "\"" : std::string("nothing")));
}

// ---------------------------------------------------------------------------
// Message boxes

namespace {
// The control that holds a message box's text. The queries need it besides the class, since
// "#32770" is the class of ordinary dialogs as well. As an int it is 65535, which passes the
// controlId >= 0 test, where -1 would mean no control.
constexpr int kMessageTextId = 0xFFFF;
}

// Looks once without waiting. *text is changed only when a box is found.
HWND FindAnyMessageBox(DWORD pid, std::string* text) {
  WindowQuery q;
  q.pid = pid;
  q.cls = "#32770";
  q.controlId = kMessageTextId;
  std::vector<HWND> boxes = FindWindows(q);
  if (boxes.empty()) return nullptr;
  if (text) *text = ItemText(boxes.front(), kMessageTextId);
  return boxes.front();
}

testing::AssertionResult WaitMessageBox(DWORD pid, const std::string& text, HWND* box, DWORD timeoutMs) {
  WindowQuery q;
  q.pid = pid;
  q.cls = "#32770";
  q.controlId = kMessageTextId;
  q.controlText = text;
  testing::AssertionResult found = testing::AssertionSuccess();
  HWND hit = nullptr;
  if (PollUntil(
          [&] {
            std::vector<HWND> all = FindWindows(q);
            hit = all.empty() ? nullptr : all.front();
            return hit != nullptr;
          },
          timeoutMs)) {
    if (box) *box = hit;
    return testing::AssertionSuccess();
  }
  std::string other;
  // Tells a box with other wording from no box at all.
  HWND any = FindAnyMessageBox(pid, &other);
  return Failure("no message box \"" + text + "\" within " + std::to_string(timeoutMs) + " ms" +
                 (any ? "; a box reads \"" + other + "\"" : "; no message box is shown"));
}

// The button is a control id such as IDOK. Click only queues the click, so WaitGone confirms that
// it worked. The timeout applies to each of the two waits, so the call can take about twice as
// long.
testing::AssertionResult AnswerMessageBox(DWORD pid, const std::string& text, int button, DWORD timeoutMs) {
  HWND box = nullptr;
  testing::AssertionResult r = WaitMessageBox(pid, text, &box, timeoutMs);
  if (!r) return r;
  r = Click(box, button);
  if (!r) return r;
  return WaitGone(box, "the message box \"" + text + "\"", timeoutMs);
}

std::string UnixPath(const std::string& windowsPath) {
  typedef char*(CDECL * ToUnix)(LPCWSTR);
  // Only Wine's kernel32 exports this function. On Windows the lookup gives null, and the result
  // is an empty string.
  static ToUnix toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  wchar_t wide[MAX_PATH * 2];
  if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2)) return "";
  char* unix = toUnix(wide);
  if (!unix) return "";
  std::string result = unix;
  // Wine allocates the string on the process heap and leaves it to the caller to free.
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  // Inside single quotes the shell takes everything literally except the quote itself, so that one
  // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int RunHostScript(const std::string& script, const std::string& workDir, std::string* output, DWORD timeoutMs) {
  static int serial = 0;
  std::string dir = workDir;
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  // The process id and the serial keep the files of parallel test programs and of successive calls
  // apart.
  std::string base = dir + "host-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
  std::string scriptFile = base + ".sh", outFile = base + ".out", statusFile = base + ".status";
  // The directory exists, so Wine can name the files before they do.
  std::string unixBase = UnixPath(base);
  if (unixBase.empty()) {
    if (output) *output = "no Unix path for " + base;
    return -1;
  }
  // The parentheses run the script in a subshell, so an exit 3 in it ends only that part and echo
  // still records 3. The newline before the closing parenthesis keeps a comment on the script's
  // last line from swallowing it. The status is written under another name and then renamed, so
  // the status file is complete as soon as it appears.
  std::string text = "(\n" + script + "\n) >" + ShellQuote(unixBase + ".out") + " 2>&1\necho $? >" +
                     ShellQuote(unixBase + ".part") + " && mv " + ShellQuote(unixBase + ".part") + " " +
                     ShellQuote(unixBase + ".status") + "\n";
  if (!WriteWholeFile(scriptFile, std::vector<uint8_t>(text.begin(), text.end()))) {
    if (output) *output = "cannot write " + scriptFile;
    return -1;
  }
  std::string line = "/bin/sh \"" + unixBase + ".sh\"";
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back(0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (output) *output = "cannot start /bin/sh: " + LastErrorText();
    DeleteFileA(scriptFile.c_str());
    return -1;
  }
  // The end of the script is read from the status file and not from the process, so the handles
  // can go at once.
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  std::vector<uint8_t> bytes;
  bool ended = PollUntil([&] { return ReadWholeFile(statusFile, &bytes) && !bytes.empty(); }, timeoutMs);
  // Must come before the output is read, which reuses bytes. The file holds text such as "3" and a
  // newline, which atoi turns into 3; -1 stands for a timeout, as for a script that could not be
  // started.
  int status = ended ? atoi(std::string(bytes.begin(), bytes.end()).c_str()) : -1;
  if (output) {
    *output = ReadWholeFile(outFile, &bytes) ? std::string(bytes.begin(), bytes.end()) : "";
    if (!ended) *output += "(did not end within " + std::to_string(timeoutMs) + " ms)";
  }
  for (const std::string& f : {scriptFile, outFile, statusFile}) DeleteFileA(f.c_str());
  return status;
}

}  // namespace e2e
