// The UI driver: starts a program of the same Wine prefix and works it from
// outside, as a user would, with nothing but the Win32 API. Every wait polls
// (WaitForInputIdle returns before a modeless dialog exists) and gives up
// after a timeout with a message that names what it waited for and a
// screenshot of the screen at that moment.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

constexpr DWORD kPollMs = 20;
constexpr DWORD kTimeoutMs = 10000;

// ---------------------------------------------------------------------------
// Environment and files

// A variable of the environment, or the fallback when it is unset or empty.
std::string Env(const char* name, const std::string& fallback = "");
// Where failure screenshots go: E2E_RESULTS, else "e2e-results" beside the
// test program. Created on first use; ends with a backslash.
std::string ResultsDir();
// The user's temporary directory as programs of the prefix see it.
std::string TempDir();
// The directory of this test program, with a trailing backslash.
std::string ProgramDir();

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool MakeDirectories(const std::string& path);
// Names (not paths) of the files in dir that match a wildcard pattern.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& pattern);
std::string LastErrorText(DWORD error = GetLastError());

// Registry values, read through the API: the hive files lag behind.
bool ReadRegString(HKEY root, const std::string& key, const std::string& value,
                   std::string* out);
bool ReadRegDword(HKEY root, const std::string& key, const std::string& value, DWORD* out);
bool RegKeyExists(HKEY root, const std::string& key);
// The strings of a REG_MULTI_SZ value, empty ones included (the restart's
// rename list pairs each path with an empty target); none when it is absent.
std::vector<std::string> ReadRegMultiString(HKEY root, const std::string& key, const std::string& value);

// ---------------------------------------------------------------------------
// Failures

// A failed AssertionResult whose message ends with the path of a fresh
// screenshot, so that every driver failure can be looked at afterwards.
testing::AssertionResult Failure(const std::string& message);
// Saves a screenshot under the current test's name (plus label) in
// ResultsDir(); returns its path, or a note why there is none.
std::string FailureScreenshot(const std::string& label = "");

// Polls cond every intervalMs until it holds or timeout ms have passed. Waits
// serve the test thread's own messages.
bool PollUntil(const std::function<bool()>& cond, DWORD timeoutMs, DWORD intervalMs = kPollMs);
void Pause(DWORD ms);

// ---------------------------------------------------------------------------
// Processes

class Process {
 public:
  Process() = default;
  ~Process();  // ends the process if it still runs: no test leaks a setup run
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts exe (quoted on its command line) with args; its standard output and
  // error go to stdoutPath (a file: a pipe would stay open while a GUI child
  // lives). An empty stdoutPath means exe + ".out.txt".
  testing::AssertionResult Start(const std::string& exe, const std::string& args = "",
                                 const std::string& stdoutPath = "");
  // The same for a path that the ANSI code page cannot hold; no arguments.
  testing::AssertionResult StartWide(const std::wstring& exe, const std::string& stdoutPath);
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  bool Running() const;
  // Waits for the exit and gives its code.
  testing::AssertionResult WaitExit(DWORD* code, DWORD timeoutMs = kTimeoutMs);
  void Kill();
  const std::string& stdoutPath() const { return stdoutPath_; }
  std::string Stdout() const;

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::string exe_;
  std::string stdoutPath_;
};

// ---------------------------------------------------------------------------
// Windows

// What identifies a window. Unset fields match anything.
struct WindowQuery {
  DWORD pid = 0;             // owning process
  std::string cls;           // class name, exact ("#32770" for dialogs)
  std::string title;         // text, exact
  int controlId = -1;        // a direct child with this id must exist ...
  std::string controlText;   // ... and, when set, carry this text
  HWND parent = nullptr;     // null: top-level windows; else the direct children of parent
  bool visibleOnly = true;
  std::string Describe() const;
};

// All windows that match, in z-order (top first).
std::vector<HWND> FindWindows(const WindowQuery& query);
testing::AssertionResult WaitWindow(const WindowQuery& query, HWND* found,
                                    DWORD timeoutMs = kTimeoutMs);
testing::AssertionResult WaitGone(HWND window, const std::string& what,
                                  DWORD timeoutMs = kTimeoutMs);
// Top-level windows of a process (visible or not).
std::vector<HWND> TopLevelWindows(DWORD pid, bool visibleOnly = false);

// Texts come through WM_GETTEXT: GetWindowTextA gives a stale caption for
// another process's edit control.
std::string Text(HWND window);
std::string ClassOf(HWND window);
HWND Item(HWND parent, int id);
std::string ItemText(HWND parent, int id);
DWORD ProcessOf(HWND window);
bool IsChecked(HWND button);
// A window's rectangle in screen coordinates, and its client area there.
RECT ScreenRect(HWND window);
RECT ClientScreenRect(HWND window);

// Replaces an edit's text with WM_SETTEXT (no keyboard, no focus needed).
testing::AssertionResult SetText(HWND parent, int id, const std::string& text);
// Posts BM_CLICK to a button, as a user's click: only to a button that exists,
// is visible and is enabled. A sent BM_CLICK would block while the click opens
// a modal box.
testing::AssertionResult Click(HWND parent, int id);
// The same click where the button may be gone by now (a page that closes by
// itself): false, without a screenshot, when it cannot be clicked.
bool TryClick(HWND parent, int id);
testing::AssertionResult PostSysCommand(HWND window, WPARAM command);

// ---------------------------------------------------------------------------
// Real input

// Makes a top-level window the foreground window and waits until it is.
testing::AssertionResult Activate(HWND window);
// Presses and releases a virtual key with SendInput (with Alt when alt is set).
testing::AssertionResult PressKey(WORD vk, bool alt = false);
// Types printable ASCII characters as key strokes (shift where needed).
testing::AssertionResult TypeText(const std::string& text);
// Waits until the keyboard focus (of the foreground thread) is on window.
testing::AssertionResult WaitFocus(HWND window, DWORD timeoutMs = kTimeoutMs);

// ---------------------------------------------------------------------------
// Message boxes

// A message box of pid whose text (the static with id 0xFFFF) equals text.
// The frame and the pages are #32770 as well: they never match, as they have
// no such static.
testing::AssertionResult WaitMessageBox(DWORD pid, const std::string& text, HWND* box,
                                        DWORD timeoutMs = kTimeoutMs);
// Any message box of pid, with its text; null when there is none.
HWND FindAnyMessageBox(DWORD pid, std::string* text = nullptr);
// Waits for the box with this text, clicks button (IDOK, IDYES, ...) and waits
// until the box is gone.
testing::AssertionResult AnswerMessageBox(DWORD pid, const std::string& text, int button,
                                          DWORD timeoutMs = kTimeoutMs);

// ---------------------------------------------------------------------------
// The host side. Wine starts Unix programs, so scenarios can change the host
// (mounts, immutable flags, running the packer) through /bin/sh.

// The Unix path of a Windows path of the prefix; empty when Wine cannot say.
std::string UnixPath(const std::string& windowsPath);
// Single quotes for /bin/sh.
std::string ShellQuote(const std::string& text);
// Runs a /bin/sh script on the host and waits up to timeoutMs for it. Wine
// hands back no process that could be waited on, so the script leaves its
// exit status in a file in workDir (a Windows directory), which this polls
// for. Returns that status, or -1 when the script could not be started or did
// not end in time; output gets what it printed.
int RunHostScript(const std::string& script, const std::string& workDir, std::string* output, DWORD timeoutMs);

}  // namespace e2e
