// The whole wizard as a user goes through it on a fresh machine: Next on
// every page the program has, the usual questions answered with Yes, through
// the installation to the finish page; or, while a later page is missing from
// the program, as far as the pages go and then Quit. With E2E_SHOTS set, a
// screenshot of every page (and of every question) is saved there as
// NN-name.bmp; the demo command shows these.
#include <gtest/gtest.h>

#include "driver.h"
#include "image.h"
#include "wizard.h"

namespace e2e {
namespace {

class Walkthrough : public SetupTest {
 protected:
  void Shot(const std::string& name) {
    if (shots_.empty()) return;
    char prefix[8];
    snprintf(prefix, sizeof prefix, "%02d-", ++shotCount_);
    std::string path = shots_ + prefix + name + ".bmp";
    // Let the last paint reach the screen.
    Pause(250);
    Image screen;
    ASSERT_TRUE(CaptureScreen(&screen));
    ASSERT_TRUE(WriteBmp(screen, path)) << path;
    printf("  page shot: %s\n", path.c_str());
  }

  // Answers the questions that a fresh machine raises after Next; fails on
  // any other message. Returns when the frame leaves the page.
  void NextFrom(SetupRun& run, HWND page, const std::string& name) {
    ASSERT_TRUE(Click(page, kNext));
    for (int answered = 0;;) {
      std::string text;
      bool box = false;
      PollUntil(
          [&] {
            box = FindAnyMessageBox(run.pid(), &text) != nullptr;
            return box || !IsWindow(page) || !run.process().Running();
          },
          kTimeoutMs);
      if (!box) return;
      ASSERT_LT(++answered, 4) << "the page keeps asking: \"" << text << "\"";
      bool question = text.find("Do you want to") != std::string::npos;
      ASSERT_TRUE(question) << "on the " << name << " page: \"" << text << "\"";
      Shot(name + "-question");
      ASSERT_TRUE(AnswerMessageBox(run.pid(), text, IDYES));
    }
  }

  std::string shots_;
  int shotCount_ = 0;
};

TEST_F(Walkthrough, ThroughEveryPage) {
  shots_ = Env("E2E_SHOTS");
  if (!shots_.empty() && shots_.back() != '\\') shots_ += '\\';
  if (!shots_.empty()) {
    ASSERT_TRUE(MakeDirectories(shots_)) << shots_;
  }

  // The machine has the browser that Wine brings, given a Plugins directory.
  std::string explorer;
  if (ReadRegString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\iexplore.exe", "",
                    &explorer)) {
    std::string dir = explorer.substr(0, explorer.find_last_of('\\') + 1);
    ASSERT_TRUE(MakeDirectories(dir + "Plugins")) << dir << "Plugins";
  }

  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy()));
  HWND page = nullptr;
  ASSERT_TRUE(run.WaitPage(kWelcome, &page, nullptr, 15000));
  Shot("welcome");

  struct Step {
    int dialog;
    const char* title;
    const char* shot;
  };
  const Step steps[] = {{kDirectoryDialog, kDirectory, "directory"}, {kBrowserDialog, kBrowsers, "browsers"}};
  std::string title = kWelcome, name = "welcome", installDir;
  for (const Step& step : steps) {
    NextFrom(run, page, name);
    if (HasFatalFailure()) return;
    HWND next = nullptr;
    ASSERT_TRUE(run.WaitPage(step.title, &next, page));
    page = next;
    title = step.title;
    name = step.shot;
    Shot(name);
    if (step.dialog == kDirectoryDialog) installDir = ItemText(page, 101);
  }

  // Next on the last page installs: the progress page, then a finish page.
  ASSERT_TRUE(Click(page, kNext));
  HWND progress = nullptr, finish = nullptr;
  // Notes the pages seen; true when the run needs a look: a message, its
  // end, the finish page, or (when stopAtProgress) the progress page.
  auto look = [&](bool stopAtProgress) {
    if (FindAnyMessageBox(run.pid()) || !run.process().Running()) return true;
    std::string t = Text(run.frame());
    if (t == FrameTitle(kTransfer) && !progress) progress = run.CurrentPage();
    if (t == FrameTitle(kEnd)) finish = run.CurrentPage();
    return finish != nullptr || (stopAtProgress && progress != nullptr);
  };
  ASSERT_TRUE(PollUntil([&] { return look(true); }, 60000)) << "the installation did not begin within a minute";
  if (progress && !finish && TryClick(progress, kQuit)) {
    // Cancel holds the installation in the halt question, and No lets it go
    // on. When the installation is through before the click arrives, the
    // page is gone and nothing is asked.
    WindowQuery q;
    q.pid = run.pid();
    q.cls = "#32770";
    q.title = "Install";
    q.controlId = 7;
    HWND confirm = nullptr;
    PollUntil(
        [&] {
          std::vector<HWND> found = FindWindows(q);
          confirm = found.empty() ? nullptr : found.front();
          return confirm || !IsWindow(progress);
        },
        3000);
    if (confirm) {
      Shot("progress");
      ASSERT_TRUE(Click(confirm, 7));
      ASSERT_TRUE(WaitGone(confirm, "the halt question"));
    }
  }
  ASSERT_TRUE(PollUntil([&] { return look(false); }, 60000)) << "the installation did not end within a minute";
  std::string box;
  ASSERT_FALSE(FindAnyMessageBox(run.pid(), &box)) << "during the installation: \"" << box << "\"";
  ASSERT_NE(finish, nullptr) << "no finish page: the program ended first";
  // A page caught while it is still being set up can read empty for a moment.
  PollUntil([&] { return !ItemText(finish, 101).empty(); }, 5000);
  Shot(ItemText(finish, 101).find("successfully") != std::string::npos ? "finished" : "failed");
  EXPECT_EQ(ItemText(finish, 101).substr(0, 42), "Zephyron! has been successfully installed.")
      << "the failure page is shown: " << ItemText(finish, 101);
  EXPECT_EQ(ItemText(finish, kQuit), "Return &to Windows");
  ASSERT_TRUE(Click(finish, kQuit));
  DWORD code = 1;
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(NewTempFiles().empty()) << "left behind in " << TempDir() << ": " << NewTempFiles().front();

  // What the finished installation left: the program files in the chosen
  // directory, the plug-in in the browser's Plugins directory, and the
  // choices recorded for the next run.
  ASSERT_FALSE(installDir.empty());
  if (installDir.back() != '\\') installDir += '\\';
  for (const PayloadRecord& r : layout_.records) {
    if (r.flags & 0x0007) continue;
    if (_stricmp(r.name.c_str(), "npkdr32.dll") == 0) {
      if (!explorer.empty()) {
        std::string plugins = explorer.substr(0, explorer.find_last_of('\\') + 1) + "Plugins\\";
        EXPECT_TRUE(FileExists(plugins + r.name)) << "no plug-in in " << plugins;
      }
    } else {
      EXPECT_TRUE(FileExists(installDir + r.name)) << installDir << r.name << " is missing";
    }
  }
  std::string recorded;
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, "Software\\Tovan\\Zephyron\\Main", "CurDir", &recorded));
  EXPECT_EQ(_stricmp((recorded + "\\").c_str(), installDir.c_str()), 0) << "CurDir is " << recorded;
}

}  // namespace
}  // namespace e2e
