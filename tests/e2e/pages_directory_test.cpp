// The directory page driven through the demo setup file: the checks that Next
// makes, in their order and with their messages, the free-space figure, the
// creation of missing directories, Back, and the directory picker.
#include <gtest/gtest.h>

#include <cstdio>

#include "pages_support.h"

namespace e2e {
namespace {

using namespace pages;

constexpr int kEdit = 101, kBrowse = 102, kRequired = 131, kFree = 132;
// The picker: our edit, and the old-style file dialog's current-directory
// label and directory list.
constexpr int kPickerEdit = 101, kPickerCurrent = 1088, kPickerList = 1121;

// Message boxes without a caption of their own carry the system's.
const char kSystemCaption[] = "Error";

class PagesDirectory : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // No browser of Wine's own: the pages only need the directory page to
    // pass, and a Navigator that passes every check stands ready for the
    // scenarios that go on.
    ASSERT_TRUE(PreferNativeExplorer());
    ASSERT_TRUE(RegisterBrowser("iexplore.exe", ""));
    ASSERT_TRUE(PlaceBrowser("navigator-3.0", navigator_, "netscape.exe", true));
    ASSERT_TRUE(RegisterBrowser("netscape.exe", navigator_ + "\\netscape.exe"));
  }

  // Starts with the install directory that a previous installation left,
  // which is what the page proposes.
  void Open(const std::string& proposed = "") {
    if (!proposed.empty()) {
      ASSERT_TRUE(SetUserValue("CurDir", proposed));
    }
    ASSERT_TRUE(ToDirectoryPage(run_, DemoCopy(), &page_));
  }

  // Types text into the edit (as WM_SETTEXT: no focus change, so the free
  // space is not measured again) and presses Next.
  void Next(const std::string& text) {
    ASSERT_TRUE(SetText(page_, kEdit, text));
    ASSERT_TRUE(Click(page_, kNext));
  }

  // Waits for the box with this text, checks its caption, and answers it.
  void Answer(const std::string& text, int button, const std::string& caption = kAppCaption) {
    HWND box = nullptr;
    ASSERT_TRUE(WaitMessageBox(run_.pid(), text, &box));
    EXPECT_EQ(Text(box), caption) << "the box \"" << text << "\"";
    ASSERT_TRUE(AnswerMessageBox(run_.pid(), text, button));
  }

  // After a check said no: no further box, the page open, the edit as typed.
  void ExpectStayed(const std::string& text) {
    ASSERT_TRUE(StaysQuiet(run_, page_));
    EXPECT_EQ(ItemText(page_, kEdit), text);
  }

  void ExpectBrowserPage(HWND* browsers = nullptr) {
    HWND next = nullptr;
    ASSERT_TRUE(run_.WaitPage(kBrowsers, &next, page_));
    std::string box;
    EXPECT_FALSE(FindAnyMessageBox(run_.pid(), &box)) << box;
    if (browsers) *browsers = next;
  }

  std::string Dir(const std::string& name) { return workDir_ + name; }

  const std::string navigator_ = "C:\\Browsers\\Navigator";
  HostChanges host_;  // undone after run_ has ended the program
  SetupRun run_;
  HWND page_ = nullptr;
};

TEST_F(PagesDirectory, TextsWithoutADriveOrAServerAreInvalid) {
  // The directory proposed on a fresh machine: below Wine's Program Files.
  Open();
  if (HasFatalFailure()) return;
  EXPECT_EQ(ItemText(page_, kEdit), "C:\\Program Files\\Tovan\\Zephyron");
  if (HasFatalFailure()) return;
  PageShot("pages-01-directory");
  // Only the form is looked at: none of these reaches the later checks.
  for (const char* text : {"", "C", "Program", "C:", "\\Zeph", "Program Files\\Zephyron", "/c/zeph"}) {
    SCOPED_TRACE(std::string("edit \"") + text + "\"");
    Next(text);
    Answer(Message(38), IDOK, kSystemCaption);
    ExpectStayed(text);
    if (HasFatalFailure()) return;
  }
  QuitFrom(run_, page_);
}

// D:x names x in the current directory of drive D:, whatever that is at the
// moment: it passes the form check, but it is no one folder, so the normal
// form refuses it with a message that says why, and nothing is made.
TEST_F(PagesDirectory, ADriveRelativePathIsRefused) {
  std::string drive = Env("WINEPREFIX") + "/pages-drive-d";
  ASSERT_EQ(HostRun("mkdir -p " + ShellQuote(drive)), 0);
  ASSERT_TRUE(MapDrive('D', drive));
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  Next("D:x");
  Answer(Message(54, "D:x"), IDOK);
  ExpectStayed("D:x");
  EXPECT_FALSE(DirectoryExists("D:\\x"));
  QuitFrom(run_, page_);
}

// Wine serves \\server\share from $WINEPREFIX/dosdevices/unc/server/share.
TEST_F(PagesDirectory, AServerPathIsAccepted) {
  std::string share = Env("WINEPREFIX") + "/pages-share";
  ASSERT_EQ(HostRun("mkdir -p " + ShellQuote(share + "/Zeph") + " " + ShellQuote(Env("WINEPREFIX") + "/dosdevices/unc/pages") +
                    " && ln -sfn " + ShellQuote(share) + " " + ShellQuote(Env("WINEPREFIX") + "/dosdevices/unc/pages/share")),
            0);
  ASSERT_TRUE(DirectoryExists("\\\\pages\\share\\Zeph")) << "Wine does not serve the share";
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  // A directory of the share that is missing reaches the existence test.
  Next("\\\\pages\\share\\New");
  Answer(Message(49, "\\\\pages\\share\\New"), IDNO);
  ExpectStayed("\\\\pages\\share\\New");
  if (HasFatalFailure()) return;
  Next("\\\\pages\\share\\Zeph");
  ExpectBrowserPage();
  QuitFrom(run_, run_.CurrentPage());
}

// Two backslashes pass the form check whatever follows; the later checks
// then decide. A share's root is no install folder (message 54); a folder
// below it is missing here, and its creation starts with the server itself,
// which cannot be made.
TEST_F(PagesDirectory, AnyTextAfterTwoBackslashesPassesTheFormCheck) {
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  Next("\\\\nowhere\\share");
  Answer(Message(54, "\\\\nowhere\\share"), IDOK);
  ExpectStayed("\\\\nowhere\\share");
  if (HasFatalFailure()) return;
  Next("\\\\nowhere\\share\\Zeph");
  Answer(Message(49, "\\\\nowhere\\share\\Zeph"), IDYES);
  Answer(Message(41, "\\\\nowhere\\share\\Zeph\\"), IDOK);
  ExpectStayed("\\\\nowhere\\share\\Zeph");
  QuitFrom(run_, page_);
}

// The marker of the maker's other product, under either of its names.
TEST_F(PagesDirectory, ADirectoryOfTheOtherProductIsRefused) {
  struct Case {
    const char* dir;
    std::vector<const char*> files;
  };
  const Case cases[] = {{"Both", {"kdrsa.bin", "kdrsa32.bin"}}, {"Old", {"kdrsa.bin"}}, {"New", {"kdrsa32.bin"}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(MakeDirectories(Dir(c.dir)));
    for (const char* f : c.files) ASSERT_TRUE(WriteWholeFile(Dir(c.dir) + "\\" + f, {}));
  }
  ASSERT_TRUE(MakeDirectories(Dir("Elsewhere")));
  ASSERT_TRUE(WriteWholeFile(Dir("Elsewhere") + "\\kdrsa.dll", {}));
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Next(Dir(c.dir));
    Answer(Message(43), IDOK, kSystemCaption);
    ExpectStayed(Dir(c.dir));
    if (HasFatalFailure()) return;
  }
  // A name that merely looks alike is no marker.
  Next(Dir("Elsewhere"));
  ExpectBrowserPage();
  QuitFrom(run_, run_.CurrentPage());
}

// A drive of 512 KB (a tmpfs) where the demo needs 1024 KB: Abort stays,
// Retry measures again (asking again while the space is short, going on
// without a question once it suffices), Ignore goes on.
TEST_F(PagesDirectory, TooLittleSpaceAsksAbortRetryIgnore) {
  std::string mount = Env("WINEPREFIX") + "/pages-small";
  ASSERT_EQ(HostRun("mkdir -p " + ShellQuote(mount)), 0);
  testing::AssertionResult mounted =
      host_.Make("mount -t tmpfs -o size=512k pages-small " + ShellQuote(mount), "umount -l " + ShellQuote(mount));
  if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root): " << mounted.message();
  ASSERT_TRUE(MapDrive('E', mount));
  auto resize = [&](const char* size) {
    ASSERT_EQ(HostRun("mount -o remount,size=" + std::string(size) + " " + ShellQuote(mount)), 0) << size;
  };

  Open("E:\\Zeph");
  if (HasFatalFailure()) return;
  EXPECT_EQ(ItemText(page_, kFree), "512 Kb");
  EXPECT_EQ(ItemText(page_, kRequired), "1024 Kb") << "the demo payload changed?";
  ASSERT_TRUE(Click(page_, kNext));
  Answer(Message(42), IDABORT);
  ExpectStayed("E:\\Zeph");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(Click(page_, kNext));
  Answer(Message(42), IDRETRY);
  // Still short: the same question again.
  HWND box = nullptr;
  ASSERT_TRUE(WaitMessageBox(run_.pid(), Message(42), &box));
  resize("4m");
  Answer(Message(42), IDRETRY);
  // Enough now: on to the existence test, without a third question.
  Answer(Message(49, "E:\\Zeph"), IDNO);
  ExpectStayed("E:\\Zeph");
  if (HasFatalFailure()) return;

  resize("512k");
  ASSERT_TRUE(Click(page_, kNext));
  Answer(Message(42), IDIGNORE);
  Answer(Message(49, "E:\\Zeph"), IDYES);
  ExpectBrowserPage();
  EXPECT_TRUE(DirectoryExists("E:\\Zeph"));
  QuitFrom(run_, run_.CurrentPage());
}

// A free-space query that fails shows "?" and asks nothing; the existence
// test then runs on a drive that is not there. A drive root keeps its
// backslash in the edit, and is refused as an install folder (54).
TEST_F(PagesDirectory, UnknownFreeSpaceShowsAQuestionMarkAndAsksNothing) {
  struct Case {
    const char* proposed;
    const char* edit;
    const char* missing;  // as message 49 names it
    const char* failed;   // as message 41 names it
  };
  const Case cases[] = {
      {"Q:\\Nowhere", "Q:\\Nowhere", "Q:\\Nowhere", "Q:\\Nowhere\\"},
      {"Q:\\", "Q:\\", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proposed);
    SetupRun run;
    ASSERT_TRUE(SetUserValue("CurDir", c.proposed));
    HWND page = nullptr;
    ASSERT_TRUE(ToDirectoryPage(run, DemoCopy(), &page));
    EXPECT_EQ(ItemText(page, kEdit), c.edit);
    EXPECT_EQ(ItemText(page, kFree), "?");
    ASSERT_TRUE(Click(page, kNext));
    HWND box = nullptr;
    if (!c.missing) {
      ASSERT_TRUE(AnswerMessageBox(run.pid(), Message(54, c.edit), IDOK));
    } else {
      ASSERT_TRUE(WaitMessageBox(run.pid(), Message(49, c.missing), &box));
      ASSERT_TRUE(AnswerMessageBox(run.pid(), Message(49, c.missing), IDYES));
      ASSERT_TRUE(AnswerMessageBox(run.pid(), Message(41, c.failed), IDOK));
    }
    ASSERT_TRUE(StaysQuiet(run, page));
    QuitFrom(run, page);
    if (HasFatalFailure()) return;
  }
}

// The figure follows the edit when the edit loses the focus, and only then.
TEST_F(PagesDirectory, FreeSpaceIsMeasuredWhenTheEditLosesTheFocus) {
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  std::string before = ItemText(page_, kFree);
  ASSERT_NE(before, "?");
  ASSERT_NE(before.find(" Kb"), std::string::npos) << before;
  HWND edit = Item(page_, kEdit);
  ASSERT_TRUE(Activate(run_.main()));
  // Activation puts the focus on the default button a moment later; click
  // only after that, or the click's focus is taken away again.
  ASSERT_TRUE(WaitFocus(Item(page_, kNext), 2000));
  Pause(200);
  ASSERT_TRUE(MouseClick(edit));
  ASSERT_TRUE(WaitFocus(edit));
  // Select what is there and type over it, as a user would.
  ASSERT_TRUE(PressKey(VK_HOME));
  std::vector<INPUT> select(4);
  for (INPUT& in : select) in.type = INPUT_KEYBOARD;
  select[0].ki.wVk = VK_SHIFT;
  select[1].ki.wVk = VK_END;
  select[2].ki.wVk = VK_END;
  select[2].ki.dwFlags = KEYEVENTF_KEYUP;
  select[3].ki.wVk = VK_SHIFT;
  select[3].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(4, select.data(), sizeof(INPUT)), 4u);
  ASSERT_TRUE(TypeText("Q:\\Nowhere"));
  ASSERT_TRUE(PollUntil([&] { return ItemText(page_, kEdit) == "Q:\\Nowhere"; }, 3000)) << ItemText(page_, kEdit);
  Pause(200);
  EXPECT_EQ(ItemText(page_, kFree), before) << "measured while typing";
  // Tab takes the focus to the next control: the edit reports that it lost it.
  ASSERT_TRUE(PressKey(VK_TAB));
  EXPECT_TRUE(PollUntil([&] { return ItemText(page_, kFree) == "?"; }, 3000)) << ItemText(page_, kFree);
  QuitFrom(run_, page_);
}

// Yes on message 49 creates every missing directory from the top down. The
// install directory leaves the page with its trailing backslash: the program
// files land inside the new directory, not beside it.
TEST_F(PagesDirectory, YesCreatesEveryMissingDirectoryAndInstallsThere) {
  std::string drive = Env("WINEPREFIX") + "/pages-drive-d";
  ASSERT_EQ(HostRun("mkdir -p " + ShellQuote(drive + "/A")), 0);
  ASSERT_TRUE(MapDrive('D', drive));
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  Next("D:\\A\\B\\C");
  Answer(Message(49, "D:\\A\\B\\C"), IDNO);
  ExpectStayed("D:\\A\\B\\C");
  if (HasFatalFailure()) return;
  EXPECT_FALSE(DirectoryExists("D:\\A\\B")) << "No created something";

  ASSERT_TRUE(Click(page_, kNext));
  PageShot("pages-02-directory-question");
  Answer(Message(49, "D:\\A\\B\\C"), IDYES);
  HWND browsers = nullptr;
  ExpectBrowserPage(&browsers);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(DirectoryExists("D:\\A\\B"));
  EXPECT_TRUE(DirectoryExists("D:\\A\\B\\C"));

  // Back and forth: the page starts from what was chosen, without the
  // backslash, and the directory that now exists passes without a question.
  ASSERT_TRUE(Click(browsers, kBack));
  HWND again = nullptr;
  ASSERT_TRUE(run_.WaitPage(kDirectory, &again, browsers));
  page_ = again;
  EXPECT_EQ(ItemText(page_, kEdit), "D:\\A\\B\\C");
  ASSERT_TRUE(Click(page_, kNext));
  ExpectBrowserPage(&browsers);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(Click(browsers, kNext));
  ExpectInstalledAndLeave(run_);
  if (HasFatalFailure()) return;

  int installed = 0;
  for (const PayloadRecord& r : layout_.records) {
    if (r.flags & 0x0007) continue;  // support files and the shared runtime go elsewhere
    if (_stricmp(r.name.c_str(), "npkdr32.dll") == 0) {
      EXPECT_TRUE(FileExists(navigator_ + "\\Plugins\\" + r.name));
      continue;
    }
    EXPECT_TRUE(FileExists("D:\\A\\B\\C\\" + r.name)) << r.name;
    EXPECT_FALSE(FileExists("D:\\A\\B\\C" + r.name)) << "beside the directory: C" << r.name;
    ++installed;
  }
  EXPECT_GT(installed, 0);
  std::string recorded;
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kProductKey, "CurDir", &recorded));
  EXPECT_EQ(recorded, "D:\\A\\B\\C");
}

// Message 41 names the directory with its trailing backslash; the
// directories that the walk made before it failed stay.
TEST_F(PagesDirectory, ADirectoryThatCannotBeCreatedIsReported) {
  ASSERT_TRUE(MakeDirectories(Dir("Locked")));
  ASSERT_TRUE(WriteWholeFile(Dir("plain.txt"), {'x'}));
  std::string locked = UnixPath(Dir("Locked"));
  ASSERT_FALSE(locked.empty());
  testing::AssertionResult protectedDir = host_.Make("chattr +i " + ShellQuote(locked), "chattr -i " + ShellQuote(locked));
  if (!protectedDir) GTEST_SKIP() << "no immutable directories here: " << protectedDir.message();
  struct Case {
    std::string typed;
    std::string made;  // a directory that the walk made before it failed
  };
  const Case cases[] = {
      {Dir("plain.txt") + "\\Zeph", ""},                  // under a file
      {Dir("Locked") + "\\New\\Deeper", ""},              // in a write-protected directory
      {Dir("Fresh") + "\\Bad*Name", Dir("Fresh")},        // a name that no directory can have
  };
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Next(c.typed);
    Answer(Message(49, c.typed), IDYES);
    Answer(Message(41, c.typed + "\\"), IDOK);
    ExpectStayed(c.typed);
    if (HasFatalFailure()) return;
    if (!c.made.empty()) {
      EXPECT_TRUE(DirectoryExists(c.made));
    }
  }
  EXPECT_FALSE(DirectoryExists(Dir("Locked") + "\\New"));
  QuitFrom(run_, page_);
}

// Back reads the edit and leaves at once, whatever it holds; the next visit
// starts from that text.
TEST_F(PagesDirectory, BackKeepsWhatTheEditHeldWithoutChecking) {
  struct Case {
    const char* typed;
    const char* shown;  // on the next visit
  };
  const Case cases[] = {{"bogus", "bogus"}, {"", ""}, {"Q:\\Nowhere\\", "Q:\\Nowhere"}};
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(SetText(page_, kEdit, c.typed));
    ASSERT_TRUE(Click(page_, kBack));
    HWND welcome = nullptr;
    ASSERT_TRUE(run_.WaitPage(kWelcome, &welcome, page_));
    std::string box;
    EXPECT_FALSE(FindAnyMessageBox(run_.pid(), &box)) << box;
    ASSERT_TRUE(Click(welcome, kNext));
    ASSERT_TRUE(run_.WaitPage(kDirectory, &page_, welcome));
    EXPECT_EQ(ItemText(page_, kEdit), c.shown);
  }
  QuitFrom(run_, page_);
}

// The picker of the directory page.
class PagesPicker : public PagesDirectory {
 protected:
  testing::AssertionResult OpenPicker() {
    testing::AssertionResult r = Click(page_, kBrowse);
    if (!r) return r;
    WindowQuery q;
    q.pid = run_.pid();
    q.cls = "#32770";
    q.title = "Please select a directory";
    q.controlId = kPickerList;
    return WaitWindow(q, &picker_);
  }
  HWND picker_ = nullptr;
};

TEST_F(PagesPicker, OpensOnTheDirectoryAndTakesATypedPath) {
  const std::string start = "C:\\Zephyron";
  ASSERT_TRUE(MakeDirectories(start + "\\Sub Dir"));
  Open(start);
  if (HasFatalFailure()) return;
  std::string free = ItemText(page_, kFree);
  ASSERT_TRUE(OpenPicker());
  PageShot("pages-03-picker");
  EXPECT_EQ(ItemText(picker_, kPickerEdit), start);
  // The file dialog itself is on that directory (its label in lower case).
  std::string current = ItemText(picker_, kPickerCurrent);
  EXPECT_EQ(_stricmp(current.c_str(), start.c_str()), 0) << current;
  // Centred where the wizard centres its dialogs: half the screen across,
  // and a menu bar's height above half the screen down.
  RECT p = ScreenRect(picker_);
  EXPECT_EQ(p.left, GetSystemMetrics(SM_CXSCREEN) / 2 - (p.right - p.left) / 2);
  EXPECT_EQ(p.top, GetSystemMetrics(SM_CYSCREEN) / 2 - GetSystemMetrics(SM_CYMENU) - (p.bottom - p.top) / 2);

  // OK with nothing in the edit does not end the picker.
  ASSERT_TRUE(SetText(picker_, kPickerEdit, ""));
  ASSERT_TRUE(Click(picker_, IDOK));
  Pause(500);
  ASSERT_TRUE(IsWindow(picker_) && IsWindowVisible(picker_)) << "the picker ended on an empty OK";

  // Cancel leaves the page's directory as it was.
  ASSERT_TRUE(SetText(picker_, kPickerEdit, "D:\\Cancelled"));
  ASSERT_TRUE(Click(picker_, IDCANCEL));
  ASSERT_TRUE(WaitGone(picker_, "the picker"));
  Pause(200);
  EXPECT_EQ(ItemText(page_, kEdit), start);

  // A typed path is what the picker returns, as typed; the figure stays.
  ASSERT_TRUE(OpenPicker());
  ASSERT_TRUE(SetText(picker_, kPickerEdit, "Q:\\Typed\\Path"));
  ASSERT_TRUE(Click(picker_, IDOK));
  ASSERT_TRUE(WaitGone(picker_, "the picker"));
  EXPECT_TRUE(PollUntil([&] { return ItemText(page_, kEdit) == "Q:\\Typed\\Path"; }, 2000)) << ItemText(page_, kEdit);
  EXPECT_EQ(ItemText(page_, kFree), free);
  // And the page goes on with it.
  ASSERT_TRUE(Click(page_, kNext));
  Answer(Message(49, "Q:\\Typed\\Path"), IDNO);
  QuitFrom(run_, page_);
}

// A double-click in the directory list moves the file dialog, and the edit
// follows with the directory it moved to.
TEST_F(PagesPicker, FollowsTheDirectoryList) {
  ASSERT_TRUE(MakeDirectories(Dir("Start\\Sub Dir")));
  Open(Dir("Start"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(OpenPicker());
  std::string want = Dir("Start\\Sub Dir");
  EXPECT_TRUE(DoubleClickListEntry(Item(picker_, kPickerList), "Sub Dir", [&] {
    return _stricmp(ItemText(picker_, kPickerEdit).c_str(), want.c_str()) == 0;
  })) << "the edit reads \"" << ItemText(picker_, kPickerEdit) << "\"";
  std::string shown = ItemText(picker_, kPickerEdit);
  ASSERT_TRUE(Click(picker_, IDOK));
  ASSERT_TRUE(WaitGone(picker_, "the picker"));
  EXPECT_TRUE(PollUntil([&] { return ItemText(page_, kEdit) == shown; }, 2000)) << ItemText(page_, kEdit);
  QuitFrom(run_, page_);
}

}  // namespace
}  // namespace e2e
