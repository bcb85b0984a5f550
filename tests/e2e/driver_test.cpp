// The driver's own checks, against the probe dialog: when one of these fails,
// the scenarios' results say nothing about the setup program.
#include <gtest/gtest.h>

#include "driver.h"
#include "image.h"
#include "probe.h"

namespace e2e {
namespace {

// Each test gets its own probe process and dialog. A test may end with the dialog still open,
// because the destructor of proc_ ends a process that still runs.
class DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string probe = ProgramDir() + "e2e_probe.exe";
    ASSERT_TRUE(FileExists(probe)) << probe << " is missing: it is built with the test program";
    ASSERT_TRUE(proc_.Start(probe));
    WindowQuery q;
    q.pid = proc_.pid();
    q.cls = "#32770";
    q.title = PROBE_TITLE;
    // Class and title would fit the probe's message box too, which has the same title. The edit's
    // id singles out the dialog.
    q.controlId = IDC_PROBE_EDIT;
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use dialog_
    // without checking it.
    ASSERT_TRUE(WaitWindow(q, &dialog_));
  }

  Process proc_;
  HWND dialog_ = nullptr;
};

TEST_F(DriverTest, ReadsTextsAndStatesOfAnotherProcess) {
  EXPECT_EQ(ItemText(dialog_, IDC_PROBE_STATUS), "ready");
  EXPECT_EQ(ItemText(dialog_, IDOK), "Done");
  EXPECT_TRUE(IsWindowEnabled(Item(dialog_, IDC_PROBE_ASK)));
  EXPECT_FALSE(IsWindowEnabled(Item(dialog_, IDC_PROBE_NEVER)));
  EXPECT_FALSE(IsChecked(Item(dialog_, IDC_PROBE_TICK)));
  ASSERT_TRUE(Click(dialog_, IDC_PROBE_TICK));
  // Click only posts its message, so the tick appears once the probe has handled it. Reading the
  // state a single time could come too early.
  EXPECT_TRUE(PollUntil([&] { return IsChecked(Item(dialog_, IDC_PROBE_TICK)); }, 2000));
}

TEST_F(DriverTest, SetTextIsWhatTheProgramReads) {
  ASSERT_TRUE(SetText(dialog_, IDC_PROBE_EDIT, "C:\\Some Dir\\x"));
  EXPECT_EQ(ItemText(dialog_, IDC_PROBE_EDIT), "C:\\Some Dir\\x");
  ASSERT_TRUE(Click(dialog_, IDOK));
  DWORD code = 0;
  ASSERT_TRUE(proc_.WaitExit(&code));
  EXPECT_EQ(code, static_cast<DWORD>(PROBE_EXIT_DONE));
  // The program's standard output reached the file. Read once right after
  // the exit code, under load, the file has been seen empty: it is read
  // again for a moment before the text counts as missing.
  const char done[] = "probe: done with \"C:\\Some Dir\\x\"";
  EXPECT_TRUE(PollUntil([&] { return proc_.Stdout().find(done) != std::string::npos; }, 2000)) << proc_.Stdout();
}

TEST_F(DriverTest, RefusesToClickADisabledButton) {
  testing::AssertionResult r = Click(dialog_, IDC_PROBE_NEVER);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("disabled"), std::string::npos) << r.message();
  // A posted click would act after Click has returned, so the probe gets 200 ms to react before
  // Running() is asked.
  Pause(200);
  EXPECT_TRUE(proc_.Running()) << "the disabled button was pressed after all";
}

TEST_F(DriverTest, AnswersTheMessageBoxThatCarriesTheText) {
  ASSERT_TRUE(Click(dialog_, IDC_PROBE_ASK));
  // The probe dialog itself is a #32770 as well; only the box has the text.
  HWND box = nullptr;
  ASSERT_TRUE(WaitMessageBox(proc_.pid(), PROBE_QUESTION, &box));
  EXPECT_NE(box, dialog_);
  EXPECT_EQ(Text(box), PROBE_TITLE);
  EXPECT_FALSE(WaitMessageBox(proc_.pid(), "Some other question?", nullptr, 200));
  // While the box is up its owner is disabled: a click there is refused.
  EXPECT_FALSE(Click(dialog_, IDOK));
  ASSERT_TRUE(AnswerMessageBox(proc_.pid(), PROBE_QUESTION, IDNO));
  // The box being gone does not mean that the probe has already written the answer into its status
  // text, hence the poll.
  EXPECT_TRUE(PollUntil([&] { return ItemText(dialog_, IDC_PROBE_STATUS) == "answer: no"; }, 3000))
      << ItemText(dialog_, IDC_PROBE_STATUS);
}

TEST_F(DriverTest, KeyboardInputGoesToTheFocusedControl) {
  ASSERT_TRUE(Activate(dialog_));
  // SendInput delivers to whatever has the focus, so typing before the edit has it would lose
  // characters or send them elsewhere.
  ASSERT_TRUE(WaitFocus(Item(dialog_, IDC_PROBE_EDIT)));
  ASSERT_TRUE(TypeText("Ab1\\x"));
  EXPECT_TRUE(PollUntil([&] { return ItemText(dialog_, IDC_PROBE_EDIT) == "Ab1\\x"; }, 3000))
      << ItemText(dialog_, IDC_PROBE_EDIT);
  // Enter presses the default button, Done.
  ASSERT_TRUE(PressKey(VK_RETURN));
  DWORD code = 0;
  ASSERT_TRUE(proc_.WaitExit(&code));
  EXPECT_EQ(code, static_cast<DWORD>(PROBE_EXIT_DONE));
  EXPECT_NE(proc_.Stdout().find("done with \"Ab1\\x\""), std::string::npos) << proc_.Stdout();
}

TEST_F(DriverTest, EscapeCancelsAndTheExitCodeComesBack) {
  ASSERT_TRUE(Activate(dialog_));
  ASSERT_TRUE(PressKey(VK_ESCAPE));
  DWORD code = 0;
  ASSERT_TRUE(proc_.WaitExit(&code));
  EXPECT_EQ(code, static_cast<DWORD>(IDCANCEL));
}

TEST_F(DriverTest, ScreenshotShowsTheDialog) {
  Image screen;
  ASSERT_TRUE(CaptureScreen(&screen));
  EXPECT_EQ(screen.width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(screen.height, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  // The dialog's Done button and the empty desktop differ: the capture shows
  // windows, not just the root window's background.
  // Painting reaches the screen a little after the window is visible.
  uint32_t first = 0;
  // Each round captures anew into screen, which keeps the last capture for the size comparison
  // below. One pixel that differs from the top left one is enough.
  bool varied = PollUntil(
      [&] {
        if (!CaptureScreen(&screen)) return false;
        Image button = screen.Crop(ScreenRect(Item(dialog_, IDOK)));
        // A crop this narrow says nothing about the button, so the round counts as not yet
        // painted.
        if (button.width < 10) return false;
        first = button.At(0, 0);
        for (uint32_t p : button.pixels)
          if (p != first) return true;
        return false;
      },
      3000);
  EXPECT_TRUE(varied) << "the button's rectangle is one colour, " << ColourText(first);
  std::string path = FailureScreenshot("selftest");
  std::vector<uint8_t> bytes;
  // FailureScreenshot returns a note instead of a path when it saved nothing; the read then fails
  // and prints that note.
  ASSERT_TRUE(ReadWholeFile(path, &bytes)) << path;
  Image back;
  ASSERT_TRUE(ReadBmp(bytes, &back));
  // Only sizes are compared, since the file comes from a later capture whose pixels may differ.
  EXPECT_EQ(back.width, screen.width);
  EXPECT_EQ(back.height, screen.height);
  DeleteFileA(path.c_str());
}

TEST_F(DriverTest, WaitsTimeOutWithAMessage) {
  WindowQuery q;
  q.pid = proc_.pid();
  q.cls = "#32770";
  q.title = "No such window";
  testing::AssertionResult r = WaitWindow(q, nullptr, 100);
  ASSERT_FALSE(r);
  std::string m = r.message();
  EXPECT_NE(m.find("No such window"), std::string::npos) << m;
  EXPECT_NE(m.find(PROBE_TITLE), std::string::npos) << "names the windows it saw: " << m;
  size_t shot = m.find("screenshot: ");
  ASSERT_NE(shot, std::string::npos) << m;
  // "screenshot: " has 12 characters, so the path starts at shot + 12 and runs to the end of the
  // message.
  std::string path = m.substr(shot + 12);
  EXPECT_TRUE(FileExists(path)) << path;
  DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace e2e
