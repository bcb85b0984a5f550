// What the scenarios of the directory and browser pages share: changes on the
// host side of the prefix (drive letters, a small tmpfs, immutable flags),
// registry set-up for discovery, copies of the fake browsers, a way to a
// page, real mouse clicks, and page screenshots.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "wizard.h"

namespace e2e {
namespace pages {

// ---------------------------------------------------------------------------
// The host side

// RunHostScript in the temporary folder.
int HostRun(const std::string& script, std::string* output = nullptr, DWORD timeoutMs = 10000);

// Changes outside what a fresh prefix copy resets: each one is undone when
// the object goes (last first), and each undo command is also written to the
// file that E2E_HOST_UNDO names before the change is made, so that the suite
// can undo what a scenario that was killed left behind. Declare it before the
// SetupRun: a setup program that still runs (after a failed assertion) holds
// its current directory open, and a mount under it cannot go until it ends.
// After Next on the browser page: waits for the success page (no message box
// on the way), leaves with Return to Windows and expects exit code 0.
void ExpectInstalledAndLeave(SetupRun& run);

class HostChanges {
 public:
  HostChanges() = default;
  ~HostChanges() { UndoAll(); }
  HostChanges(const HostChanges&) = delete;
  HostChanges& operator=(const HostChanges&) = delete;

  // Runs change; when it fails, runs undo at once. False, with the output,
  // when the change failed.
  testing::AssertionResult Make(const std::string& change, const std::string& undo);
  void UndoAll();

 private:
  std::vector<std::string> undo_;
};

// Links a drive letter of the prefix to a Unix directory (dosdevices).
testing::AssertionResult MapDrive(char letter, const std::string& unixDir);
// Removes a drive letter of the prefix.
testing::AssertionResult UnmapDrive(char letter);

// ---------------------------------------------------------------------------
// Registry and files

extern const char kAppPaths[];    // HKLM: the browsers' registered executables
extern const char kProductKey[];  // HKCU: what a previous installation recorded

// Sets (or, for an empty path, deletes) App Paths\<exe> to the executable's
// full path. Wine registers its own iexplore.exe there.
testing::AssertionResult RegisterBrowser(const std::string& exe, const std::string& path);
testing::AssertionResult SetUserValue(const std::string& name, const std::string& value);
// Lets the version library read an iexplore.exe of our own: Wine otherwise
// answers with the version of its built-in iexplore.exe for any file of that
// name.
testing::AssertionResult PreferNativeExplorer();

// Where the fake browsers were built: <win32 build>\fixtures\browsers\.
std::string FixtureBrowsers();
// Copies a fake browser's executable (navigator-3.0, explorer-4.40, ...) to
// dir\name and, when plugins is set, gives dir a Plugins directory.
testing::AssertionResult PlaceBrowser(const std::string& variant, const std::string& dir,
                                      const std::string& name, bool plugins);

// ---------------------------------------------------------------------------
// The UI

// A real left click (SendInput) in the middle of a window.
testing::AssertionResult MouseClick(HWND window);
// A real double-click (SendInput) on the entry of a list box that reads
// `name` or "[name]" (a directory in a file dialog's list), case aside,
// until `moved` holds (3 s, one more double-click after that).
testing::AssertionResult DoubleClickListEntry(HWND list, const std::string& name, const std::function<bool()>& moved);
// Saves a screenshot as NAME.bmp in E2E_SHOTS (a Windows directory), when
// that is set; the suite turns the pictures into PNG files.
void PageShot(const std::string& name);

// A message of the string table as its box shows it.
std::string Message(int id, const std::string& insert = "");

// Starts the setup file and takes it to the directory page.
testing::AssertionResult ToDirectoryPage(SetupRun& run, const std::string& setup, HWND* page);
// From the directory page with an existing directory in its edit, Next to
// the browser page.
testing::AssertionResult ToBrowserPage(SetupRun& run, HWND directoryPage, HWND* page);

// Waits until no message box is shown for a while and the page is still
// there: the page stayed, as a check that fails must leave it.
testing::AssertionResult StaysQuiet(SetupRun& run, HWND page, DWORD ms = 400);

// Quits from a page and waits for the exit code 0.
void QuitFrom(SetupRun& run, HWND page);

}  // namespace pages
}  // namespace e2e
