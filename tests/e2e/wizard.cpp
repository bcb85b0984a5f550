/*
 * Drives the installer from outside, by its process and its windows, and prepares the ground for
 * each test. A run starts the program, then finds its main window, the frame dialog inside that,
 * and the page dialog inside the frame; each wait first makes up the one before it if its handle
 * is still null. Pages are told apart by the frame's caption. The test fixture loads and parses
 * the demo setup, makes a work folder and notes the temporary files already there.
 */
#include "wizard.h"

#include <algorithm>

namespace e2e {

const char kMainClass[] = "InstClass";
const char kAppCaption[] = "Zephyron! Installer";
const char kWelcome[] = "Welcome";
const char kDirectory[] = "Directory";
const char kBrowsers[] = "Web browser(s)";
const char kTransfer[] = "File Transfer";
const char kEnd[] = "End";

// "Welcome" becomes "Zephyron! Installer - Welcome"; the waits compare the whole caption, so the
// separator must match exactly.
std::string FrameTitle(const std::string& page) { return std::string(kAppCaption) + " - " + page; }

// Both handles are cleared because the waits trust any non-null one; a second run would otherwise
// search below windows of the first.
testing::AssertionResult SetupRun::Start(const std::string& exe, const std::string& args) {
  main_ = frame_ = nullptr;
  return process_.Start(exe, args);
}

testing::AssertionResult SetupRun::StartWide(const std::wstring& exe, const std::string& stdoutPath) {
  main_ = frame_ = nullptr;
  return process_.StartWide(exe, stdoutPath);
}

testing::AssertionResult SetupRun::WaitMainWindow(DWORD timeoutMs) {
  WindowQuery q;
  q.pid = pid();
  q.cls = kMainClass;
  return WaitWindow(q, &main_, timeoutMs);
}

// The time limit applies to each wait separately, so finding the main window first can double the
// total.
testing::AssertionResult SetupRun::WaitFrame(DWORD timeoutMs) {
  if (!main_) {
    testing::AssertionResult r = WaitMainWindow(timeoutMs);
    if (!r) return r;
  }
  WindowQuery q;
  q.parent = main_;
  q.cls = "#32770";
  q.controlId = kLogoControl;
  return WaitWindow(q, &frame_, timeoutMs);
}

HWND SetupRun::CurrentPage() const {
  if (!frame_) return nullptr;
  WindowQuery q;
  q.parent = frame_;
  q.cls = "#32770";
  std::vector<HWND> pages = FindWindows(q);
  return pages.empty() ? nullptr : pages.front();
}

testing::AssertionResult SetupRun::WaitPage(const std::string& title, HWND* page, HWND previous,
                                            DWORD timeoutMs) {
  if (!frame_) {
    testing::AssertionResult r = WaitFrame(timeoutMs);
    if (!r) return r;
  }
  std::string want = FrameTitle(title);
  HWND hit = nullptr;
  if (PollUntil(
          [&] {
            // While the old page still exists, the search in the frame could return it, so nothing
            // counts until it is destroyed.
            if (previous && IsWindow(previous)) return false;
            hit = CurrentPage();
            return hit && hit != previous && Text(frame_) == want;
          },
          timeoutMs)) {
    if (page) *page = hit;
    return testing::AssertionSuccess();
  }
  std::string now = IsWindow(frame_) ? "\"" + Text(frame_) + "\"" : std::string("gone");
  if (!process_.Running()) now += "; the program has ended";
  std::string box;
  if (FindAnyMessageBox(pid(), &box)) now += "; a message box reads \"" + box + "\"";
  return Failure("no page \"" + want + "\" within " + std::to_string(timeoutMs) + " ms; the frame is " + now);
}

// With titles given, each new non-empty caption is added once, in the order seen; one that comes
// and goes between two polls is missed. The final wait then gets the full time limit again.
testing::AssertionResult SetupRun::WaitExit(DWORD* code, std::vector<std::string>* titles, DWORD timeoutMs) {
  if (titles) {
    PollUntil(
        [&] {
          if (frame_ && IsWindow(frame_)) {
            std::string t = Text(frame_);
            if (!t.empty() && std::find(titles->begin(), titles->end(), t) == titles->end()) titles->push_back(t);
          }
          return !process_.Running();
        },
        timeoutMs);
  }
  return process_.WaitExit(code, timeoutMs);
}

void SetupTest::SetUp() {
  demoPath_ = Env("E2E_SETUP");
  if (demoPath_.empty()) GTEST_SKIP() << "no demo setup file given (E2E_SETUP; scripts/demo-payload.sh builds it)";
  ASSERT_TRUE(ReadWholeFile(demoPath_, &demo_)) << "cannot read the demo setup file " << demoPath_;
  std::string why;
  ASSERT_TRUE(ParsePayload(demo_, &layout_, &why)) << demoPath_ << ": " << why;
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(t->test_suite_name()) + "_" + t->name();
  // Names of parameterized tests contain slashes, which would split the folder name:
  // "Uninstall/X_Y/Z" becomes "Uninstall_X_Y_Z".
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  workDir_ = "C:\\e2e\\" + name + "\\";
  ASSERT_TRUE(MakeDirectories(workDir_)) << "cannot create " << workDir_;
  // This baseline must be taken before the test starts the program, since NewTempFiles reports
  // only names absent from it.
  for (const std::string& f : ListFiles(TempDir(), "Tmp*.tmp")) tempBefore_.insert(f);
}

std::string SetupTest::WriteSetup(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::string path = workDir_ + name;
  // ASSERT_TRUE needs a void function, so a failed write is recorded here and the path is returned
  // all the same.
  EXPECT_TRUE(WriteWholeFile(path, bytes)) << "cannot write " << path << ": " << LastErrorText();
  return path;
}

std::vector<std::string> SetupTest::NewTempFiles() const {
  std::vector<std::string> fresh;
  for (const std::string& f : ListFiles(TempDir(), "Tmp*.tmp"))
    if (!tempBefore_.count(f)) fresh.push_back(f);
  return fresh;
}

}  // namespace e2e
