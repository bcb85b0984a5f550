// The wizard shell driven through the demo setup file: the welcome page, the
// ways out of the wizard without installing, the single instance, the main
// window's gradient and the logo.
#include <gtest/gtest.h>

#include "driver.h"
#include "image.h"
#include "wizard.h"

namespace e2e {
namespace {

class ShellTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
  }

  // Starts a copy of the demo setup file and waits for its welcome page.
  void StartAtWelcome(SetupRun* run, const std::string& path = "") {
    ASSERT_TRUE(run->Start(path.empty() ? DemoCopy() : path));
    ASSERT_TRUE(run->WaitPage(kWelcome, &welcome_, nullptr, 15000));
  }

  // The run ended by itself: exit code 0, no finish page, and the temporary
  // logo file is gone.
  void ExpectQuietEnd(SetupRun* run) {
    std::vector<std::string> titles;
    DWORD code = 1;
    ASSERT_TRUE(run->WaitExit(&code, &titles));
    EXPECT_EQ(code, 0u);
    for (const std::string& t : titles) EXPECT_NE(t, FrameTitle(kEnd)) << "a finish page was shown";
    EXPECT_TRUE(NewTempFiles().empty()) << "left behind in " << TempDir() << ": " << NewTempFiles().front();
  }

  HWND welcome_ = nullptr;
};

TEST_F(ShellTest, WelcomePageShowsTheVersionAndTheFrameTitle) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ItemText(welcome_, 100), "Welcome to Zephyron! 32 bit v1.02 Installer.")
      << "VersionMS of the demo payload is 0x" << std::hex << layout_.versionMS;
  EXPECT_EQ(Text(run.frame()), "Zephyron! Installer - Welcome");
  EXPECT_EQ(Text(run.main()), kAppCaption);
  EXPECT_EQ(ItemText(welcome_, kNext), "&Next >");
  EXPECT_EQ(ItemText(welcome_, kQuit), "Quit");
  EXPECT_TRUE(IsWindowEnabled(Item(welcome_, kNext)));
  // The welcome page has no way back.
  EXPECT_EQ(Item(welcome_, kBack), nullptr);
  // The page sits right of the logo, inside the frame.
  RECT logo = ScreenRect(Item(run.frame(), kLogoControl)), page = ScreenRect(welcome_);
  EXPECT_GE(page.left, logo.right) << "the page covers the logo";
  EXPECT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, VersionMinorPartIsTheLowWordLessTwoInThirtyTwoBits) {
  // A low word of 1 leaves 1 - 2 as an unsigned 32-bit number.
  std::vector<uint8_t> bytes = demo_;
  Put32(bytes, layout_.versionMSAt(), 0x00020001);
  ASSERT_TRUE(RecomputeIntegrity(&bytes));
  SetupRun run;
  StartAtWelcome(&run, WriteSetup(bytes));
  if (HasFatalFailure()) return;
  EXPECT_EQ(ItemText(welcome_, 100), "Welcome to Zephyron! 32 bit v2.4294967295 Installer.");
  EXPECT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, BackFromTheDirectoryPageShowsTheWelcomePageAgain) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Click(welcome_, kNext));
  HWND directory = nullptr;
  ASSERT_TRUE(run.WaitPage(kDirectory, &directory, welcome_));
  ASSERT_TRUE(Click(directory, kBack));
  HWND again = nullptr;
  ASSERT_TRUE(run.WaitPage(kWelcome, &again, directory));
  // A new page from the template: the version is put in once, not twice.
  EXPECT_EQ(ItemText(again, 100), "Welcome to Zephyron! 32 bit v1.02 Installer.");
  EXPECT_TRUE(Click(again, kQuit));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, EscapeOnTheWelcomePageQuits) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Activate(run.main()));
  ASSERT_TRUE(PressKey(VK_ESCAPE));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, EnterOnTheWelcomePageGoesToTheDirectoryPage) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Activate(run.main()));
  ASSERT_TRUE(PressKey(VK_RETURN));
  HWND directory = nullptr;
  ASSERT_TRUE(run.WaitPage(kDirectory, &directory, welcome_));
  ASSERT_TRUE(Click(directory, kQuit));
  ExpectQuietEnd(&run);
}

// A close request ends the wizard as Quit does, from the main window or from
// the frame's close box.
class CloseRequestTest : public ShellTest, public testing::WithParamInterface<bool> {};

TEST_P(CloseRequestTest, EndsTheRunWithoutAFinishPage) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostSysCommand(GetParam() ? run.main() : run.frame(), SC_CLOSE));
  ExpectQuietEnd(&run);
}

INSTANTIATE_TEST_SUITE_P(Shell, CloseRequestTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ToTheMainWindow" : "ToTheFrame");
                         });

// Quit on each page of the wizard that the program has.
class QuitTest : public ShellTest, public testing::WithParamInterface<const char*> {};

TEST_P(QuitTest, EndsTheRunWithoutAFinishPage) {
  std::string target = GetParam();
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  HWND page = welcome_;
  if (target != kWelcome) {
    ASSERT_TRUE(Click(page, kNext));
    HWND next = nullptr;
    ASSERT_TRUE(run.WaitPage(kDirectory, &next, page));
    page = next;
  }
  if (target == kBrowsers) {
    // A fresh machine: the proposed directory does not exist yet.
    ASSERT_TRUE(SetText(page, 101, "C:\\Program Files\\Zephyron"));
    ASSERT_TRUE(Click(page, kNext));
    std::string box;
    if (PollUntil([&] { return FindAnyMessageBox(run.pid(), &box) || Text(run.frame()) != FrameTitle(kDirectory); },
                  5000) &&
        FindAnyMessageBox(run.pid(), &box)) {
      ASSERT_NE(box.find("does not exist"), std::string::npos) << box;
      ASSERT_TRUE(AnswerMessageBox(run.pid(), box, IDYES));
    }
    HWND next = nullptr;
    ASSERT_TRUE(run.WaitPage(kBrowsers, &next, page));
    page = next;
  }
  // The logo was read from its temporary file at the start, and the file
  // deleted at once.
  EXPECT_EQ(NewTempFiles(), std::vector<std::string>{});
  ASSERT_TRUE(Click(page, kQuit));
  ExpectQuietEnd(&run);
}

INSTANTIATE_TEST_SUITE_P(Shell, QuitTest, testing::Values(kWelcome, kDirectory, kBrowsers),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == kBrowsers ? std::string("OnTheBrowserPage")
                                                    : "OnThe" + name + "Page";
                         });

// The z-order position of a top-level window: 0 is the top.
int ZOrder(HWND window) {
  int i = 0;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT), ++i)
    if (w == window) return i;
  return -1;
}

// Checks that a second start only brings the first run forward: it ends with 0
// and never shows a window of its own.
void RunSecondInstance(const std::string& path, DWORD firstPid) {
  Process second;
  ASSERT_TRUE(second.Start(path));
  bool ownWindow = false;
  std::string seen;
  PollUntil(
      [&] {
        for (HWND w : TopLevelWindows(second.pid(), true)) {
          ownWindow = true;
          seen = ClassOf(w) + " \"" + Text(w) + "\"";
        }
        return !second.Running();
      },
      kTimeoutMs);
  DWORD code = 1;
  ASSERT_TRUE(second.WaitExit(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(ownWindow) << "the second start showed " << seen;
  EXPECT_TRUE(TopLevelWindows(firstPid, true).size() > 0);
}

TEST_F(ShellTest, SecondStartBringsTheFirstToTheFront) {
  SetupRun run;
  std::string path = DemoCopy();
  StartAtWelcome(&run, path);
  if (HasFatalFailure()) return;
  // Put a window of our own over the installer.
  HWND cover = CreateWindowExA(0, "STATIC", "cover", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(cover, nullptr);
  SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(PollUntil([&] { return ZOrder(cover) < ZOrder(run.main()); }, 3000)) << "the cover is not on top";
  RunSecondInstance(path, run.pid());
  EXPECT_TRUE(PollUntil([&] { return ZOrder(run.main()) < ZOrder(cover); }, 3000))
      << "the installer's main window stays below the cover (z " << ZOrder(run.main()) << " against "
      << ZOrder(cover) << ")";
  DestroyWindow(cover);
  // The first run goes on as before.
  EXPECT_EQ(run.CurrentPage(), welcome_);
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, SecondStartRestoresAMinimisedFirst) {
  SetupRun run;
  std::string path = DemoCopy();
  StartAtWelcome(&run, path);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PostSysCommand(run.frame(), SC_MINIMIZE));
  ASSERT_TRUE(PollUntil([&] { return IsIconic(run.main()) != 0; }, 3000)) << "the main window was not minimised";
  RunSecondInstance(path, run.pid());
  EXPECT_TRUE(PollUntil([&] { return !IsIconic(run.main()); }, 3000)) << "the main window stays minimised";
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

// Minimising the frame minimises the main window; restoring or maximising
// the main window brings the frame back in its normal state.
class MinimiseTest : public ShellTest, public testing::WithParamInterface<WPARAM> {};

TEST_P(MinimiseTest, FrameMinimisesTheMainWindowAndComesBackWithIt) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  RECT before = ScreenRect(run.frame());
  ASSERT_FALSE(IsIconic(run.main()));
  ASSERT_TRUE(PostSysCommand(run.frame(), SC_MINIMIZE));
  EXPECT_TRUE(PollUntil([&] { return IsIconic(run.main()) != 0; }, 3000)) << "the main window was not minimised";
  ASSERT_TRUE(PostSysCommand(run.main(), GetParam()));
  EXPECT_TRUE(PollUntil([&] { return !IsIconic(run.main()); }, 3000)) << "the main window stays minimised";
  EXPECT_TRUE(PollUntil([&] { return !IsIconic(run.frame()) && IsWindowVisible(run.frame()); }, 3000))
      << "the frame did not come back";
  RECT after = ScreenRect(run.frame());
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(run.CurrentPage(), welcome_);
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

INSTANTIATE_TEST_SUITE_P(Shell, MinimiseTest, testing::Values(SC_RESTORE, SC_MAXIMIZE),
                         [](const testing::TestParamInfo<WPARAM>& info) {
                           return std::string(info.param == SC_RESTORE ? "ThenRestore" : "ThenMaximise");
                         });

TEST_F(ShellTest, GradientRunsFromFullBlueToBlack) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  RECT client = ClientScreenRect(run.main()), frame = ScreenRect(run.frame());
  int h = client.bottom - client.top;
  ASSERT_GT(h, 255);
  // Columns left and right of the frame, where nothing covers the gradient.
  std::vector<int> columns = {static_cast<int>(client.left) + 2, static_cast<int>(client.right) - 3};
  ASSERT_LT(columns[0], frame.left);
  ASSERT_GT(columns[1], frame.right);
  auto expected = [&](int y) { return Rgb(0, 0, 255 - (255 * y) / h); };
  Image screen;
  std::string mismatch;
  // The painting reaches the screen shortly after the page is up.
  bool ok = PollUntil(
      [&] {
        mismatch.clear();
        if (!CaptureScreen(&screen)) return false;
        for (int x : columns)
          for (int y = 0; y < h; ++y) {
            uint32_t got = screen.AtScreen(x, client.top + y);
            if (got != expected(y)) {
              mismatch = "row " + std::to_string(y) + " of " + std::to_string(h) + " at x " + std::to_string(x) +
                         " is " + ColourText(got) + ", expected " + ColourText(expected(y));
              return false;
            }
          }
        return true;
      },
      3000);
  EXPECT_TRUE(ok) << mismatch;
  if (h == 768) {
    EXPECT_EQ(screen.AtScreen(columns[0], client.top), Rgb(0, 0, 255));
    EXPECT_EQ(screen.AtScreen(columns[0], client.top + 384), Rgb(0, 0, 128));
    EXPECT_EQ(screen.AtScreen(columns[0], client.top + 767), Rgb(0, 0, 1));
  } else {
    ADD_FAILURE() << "the client area is " << h << " rows high, not 768: the screen size of the test display is off";
  }
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

// Checks the logo control for the demo's logo; a label names the variant.
void ExpectLogoShown(HWND frame) {
  RECT area = ScreenRect(Item(frame, kLogoControl));
  ASSERT_GT(area.right - area.left, 50);
  Image reference;
  std::string logoPath = Env("E2E_LOGO");
  std::vector<uint8_t> bytes;
  bool haveReference = !logoPath.empty() && ReadWholeFile(logoPath, &bytes) && ReadBmp(bytes, &reference);
  double correlation = 0;
  uint32_t first = 0;
  bool varied = false;
  PollUntil(
      [&] {
        Image screen;
        if (!CaptureScreen(&screen)) return false;
        Image shown = screen.Crop(area);
        first = shown.At(0, 0);
        varied = false;
        for (uint32_t p : shown.pixels) varied |= p != first;
        if (!varied) return false;
        if (!haveReference) return true;
        correlation = GridCorrelation(shown, reference, 8, 20);
        return correlation >= 0.95;
      },
      3000);
  EXPECT_TRUE(varied) << "the logo area is one colour, " << ColourText(first);
  if (!haveReference) GTEST_SKIP() << "no reference logo to compare with (E2E_LOGO names none)";
  EXPECT_GE(correlation, 0.95) << "the logo area does not look like " << logoPath;
}

TEST_F(ShellTest, LogoAreaShowsTheLogo) {
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  // Shown from memory: the temporary file it was extracted to is gone.
  EXPECT_EQ(NewTempFiles(), std::vector<std::string>{});
  ExpectLogoShown(run.frame());
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

// Another program of the same user rewrites every temporary file that the
// setup program made with a picture of its own, then has the frame painted
// again: the elevated window still shows the payload's logo.
TEST_F(ShellTest, LogoCannotBeChangedFromOutside) {
  std::vector<uint8_t> reference;
  std::string logoPath = Env("E2E_LOGO");
  if (logoPath.empty() || !ReadWholeFile(logoPath, &reference)) GTEST_SKIP() << "E2E_LOGO names no logo";
  ASSERT_GT(reference.size(), 14u + 40u + 1024u);
  // The same bitmap with every colour of its table inverted.
  std::vector<uint8_t> foreign = reference;
  for (size_t i = 14 + 40; i < 14 + 40 + 1024; ++i)
    if ((i - 14 - 40) % 4 != 3) foreign[i] = static_cast<uint8_t>(255 - foreign[i]);
  SetupRun run;
  StartAtWelcome(&run);
  if (HasFatalFailure()) return;
  std::vector<std::string> temp = NewTempFiles();
  for (const std::string& name : temp)
    EXPECT_TRUE(WriteWholeFile(TempDir() + name, foreign)) << "cannot rewrite " << TempDir() << name;
  EXPECT_EQ(temp, std::vector<std::string>{}) << "a temporary file of the setup program is there to be rewritten";
  RedrawWindow(run.frame(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pause(300);
  ExpectLogoShown(run.frame());
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, LogoNameMatchesWithoutRegardToCase) {
  const PayloadRecord* logo = layout_.Find("logo.bmp");
  ASSERT_NE(logo, nullptr) << "the demo payload has no logo.bmp";
  std::vector<uint8_t> bytes = demo_;
  memcpy(&bytes[logo->nameAt()], "LOGO.BMP", 8);
  ASSERT_TRUE(RecomputeIntegrity(&bytes));
  SetupRun run;
  StartAtWelcome(&run, WriteSetup(bytes));
  if (HasFatalFailure()) return;
  ExpectLogoShown(run.frame());
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

TEST_F(ShellTest, PayloadWithoutLogoRunsAndLeavesNoTemporaryFile) {
  const PayloadRecord* logo = layout_.Find("logo.bmp");
  ASSERT_NE(logo, nullptr) << "the demo payload has no logo.bmp";
  // Same length, so the directory stays sound: just no record is the logo.
  std::vector<uint8_t> bytes = demo_;
  memcpy(&bytes[logo->nameAt()], "logo.bmx", 8);
  ASSERT_TRUE(RecomputeIntegrity(&bytes));
  SetupRun run;
  StartAtWelcome(&run, WriteSetup(bytes));
  if (HasFatalFailure()) return;
  // The empty temporary file is made all the same, and deleted at once.
  EXPECT_EQ(NewTempFiles(), std::vector<std::string>{});
  // Nothing is drawn inside the logo's black frame.
  RECT area = ScreenRect(Item(run.frame(), kLogoControl));
  InflateRect(&area, -2, -2);
  Pause(300);
  Image screen;
  ASSERT_TRUE(CaptureScreen(&screen));
  Image shown = screen.Crop(area);
  ASSERT_GT(shown.width, 0);
  size_t others = 0;
  for (uint32_t p : shown.pixels) others += p != shown.At(0, 0);
  EXPECT_EQ(others, 0u) << "something is drawn in the logo area";
  ASSERT_TRUE(Click(welcome_, kQuit));
  ExpectQuietEnd(&run);
}

}  // namespace
}  // namespace e2e
