// What the scenarios know about the setup program's windows, and the fixture
// that gives each scenario its own copy of the demo setup file.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "driver.h"
#include "payload.h"

namespace e2e {

extern const char kMainClass[];   // the main window's class, "InstClass"
extern const char kAppCaption[];  // the main window's title
// Page titles as the frame shows them after "Zephyron! Installer - ".
extern const char kWelcome[], kDirectory[], kBrowsers[], kTransfer[], kEnd[];
std::string FrameTitle(const std::string& page);

// Dialog templates of the program, by which a scenario sees which pages the
// setup program under test carries.
enum : int {
  kFrameDialog = 400,
  kWelcomeDialog = 401,
  kDirectoryDialog = 402,
  kBrowserDialog = 403,
  kProgressDialog = 405,
  kSuccessDialog = 406,
  kFailureDialog = 407,
};
enum : int { kLogoControl = 800, kNext = 1, kQuit = 2, kBack = 98 };

// One run of the setup program.
class SetupRun {
 public:
  // args: the command line behind the program's name, as the program reads it.
  testing::AssertionResult Start(const std::string& exe, const std::string& args = "");
  testing::AssertionResult StartWide(const std::wstring& exe, const std::string& stdoutPath);
  // The main window (class InstClass) of this run.
  testing::AssertionResult WaitMainWindow(DWORD timeoutMs = kTimeoutMs);
  // The frame: a dialog child of the main window with the logo control.
  testing::AssertionResult WaitFrame(DWORD timeoutMs = kTimeoutMs);
  // Waits until the frame is titled for the page and shows a page (a visible
  // dialog child) other than previous, which must be gone.
  testing::AssertionResult WaitPage(const std::string& title, HWND* page, HWND previous = nullptr,
                                    DWORD timeoutMs = kTimeoutMs);
  HWND CurrentPage() const;  // the visible dialog child of the frame, or null
  // Waits for the exit. Every frame title shown meanwhile is added to titles.
  testing::AssertionResult WaitExit(DWORD* code, std::vector<std::string>* titles = nullptr,
                                    DWORD timeoutMs = kTimeoutMs);

  Process& process() { return process_; }
  DWORD pid() const { return process_.pid(); }
  HWND main() const { return main_; }
  HWND frame() const { return frame_; }

 private:
  Process process_;
  HWND main_ = nullptr;
  HWND frame_ = nullptr;
};

// Each scenario writes its setup file into a directory of its own and runs it
// from there. Skips when no demo setup file was given (E2E_SETUP).
class SetupTest : public testing::Test {
 protected:
  void SetUp() override;
  // Writes bytes as a setup file in the scenario's directory; returns its path.
  std::string WriteSetup(const std::vector<uint8_t>& bytes, const std::string& name = "setup.exe");
  std::string DemoCopy() { return WriteSetup(demo_); }
  // Temporary files (Tmp*.tmp) that were not there when the scenario began.
  std::vector<std::string> NewTempFiles() const;

  std::string demoPath_;
  std::vector<uint8_t> demo_;
  PayloadLayout layout_;
  std::string workDir_;
  std::set<std::string> tempBefore_;
};

}  // namespace e2e
