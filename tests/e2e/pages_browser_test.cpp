// The browser page driven through the demo setup file, with the fake browsers
// (real PE files with version information, and a 16-bit image) registered
// where discovery looks for them: what the page starts from, the check boxes,
// the checks that Next makes and their messages, and Browse.
#include <gtest/gtest.h>

#include <cstdio>

#include "pages_support.h"

namespace e2e {
namespace {

using namespace pages;

constexpr int kNavCheck = 103, kNavLabel = 101, kNavBrowse = 102;
constexpr int kIeCheck = 113, kIeLabel = 111, kIeBrowse = 112;
// The explorer-style open dialog: the file name field and the "Look in" list.
constexpr int kOpenFileName = 1148, kOpenLookIn = 1137;

const char kNavDir[] = "C:\\Browsers\\Navigator";
const char kIeDir[] = "C:\\Browsers\\Explorer";

// Where a browser is and what discovery finds of it.
struct Placement {
  const char* variant;  // fake browser under the executable's name; null: none registered
  std::string dir;
  const char* exe;
  bool plugins;
};

class PagesBrowser : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(PreferNativeExplorer());
    target_ = workDir_ + "Target";
    ASSERT_TRUE(MakeDirectories(target_));
    // An existing directory: the directory page lets Next through at once.
    ASSERT_TRUE(SetUserValue("CurDir", target_));
  }

  // Puts a browser in place and registers it under App Paths\key (or
  // nothing, and deletes what Wine registered there).
  void Place(const Placement& p, const char* key) {
    if (!p.variant) {
      ASSERT_TRUE(RegisterBrowser(key, ""));
      return;
    }
    ASSERT_TRUE(PlaceBrowser(p.variant, p.dir, p.exe, p.plugins));
    ASSERT_TRUE(RegisterBrowser(key, p.dir + "\\" + p.exe));
  }
  void Place(const Placement& navigator, const Placement& explorer) {
    Place(navigator, "netscape.exe");
    Place(explorer, "iexplore.exe");
  }

  void Open() {
    HWND directory = nullptr;
    ASSERT_TRUE(ToDirectoryPage(run_, DemoCopy(), &directory));
    ASSERT_TRUE(ToBrowserPage(run_, directory, &page_));
  }

  bool Enabled(int id) { return IsWindowEnabled(Item(page_, id)) != FALSE; }
  bool Ticked(int id) { return IsChecked(Item(page_, id)); }

  // Clicks a check box and waits until it shows the new state.
  void Toggle(int id) {
    bool before = Ticked(id);
    ASSERT_TRUE(Click(page_, id));
    ASSERT_TRUE(PollUntil([&] { return Ticked(id) != before; }, 2000)) << "check box " << id;
    Pause(100);  // the page handles the click after the box has flipped
  }

  // After Next: the run went on to the installation; waits for the finish
  // page, and leaves.
  void ExpectInstalled() { ExpectInstalledAndLeave(run_); }

  // Back to the directory page and forward again: the new page shows the
  // choices as the page left them.
  void ExpectSameAfterReturning(const std::string& navLabel, const std::string& ieLabel) {
    bool nav = Ticked(kNavCheck), ie = Ticked(kIeCheck);
    ASSERT_TRUE(Click(page_, kBack));
    HWND directory = nullptr;
    ASSERT_TRUE(run_.WaitPage(kDirectory, &directory, page_));
    ASSERT_TRUE(ToBrowserPage(run_, directory, &page_));
    EXPECT_EQ(Ticked(kNavCheck), nav);
    EXPECT_EQ(Ticked(kIeCheck), ie);
    EXPECT_EQ(ItemText(page_, kNavLabel), navLabel);
    EXPECT_EQ(ItemText(page_, kIeLabel), ieLabel);
  }

  std::string target_;
  SetupRun run_;
  HWND page_ = nullptr;
};

// ---------------------------------------------------------------------------
// What the page starts from

struct Start {
  const char* name;
  Placement navigator, explorer;
  // Expected: the label text, or null for an unticked browser (empty label,
  // Browse disabled).
  const char* navLabel;
  const char* ieLabel;
};

std::ostream& operator<<(std::ostream& os, const Start& s) { return os << s.name; }

class PagesBrowserStart : public PagesBrowser, public testing::WithParamInterface<Start> {};

const char kLongNav[] = "C:\\Program Files\\Netscape\\Navigator\\Program";     // 43 characters
const char kLongIe[] = "C:\\Program Files\\Microsoft Internet\\Explorer";      // 44 characters

const Start kStarts[] = {
    {"OnlyExplorer", {nullptr, "", "netscape.exe", false}, {"explorer-4.70", kIeDir, "iexplore.exe", true}, nullptr,
     kIeDir},
    {"OnlyNavigator", {"navigator-3.0", kNavDir, "netscape.exe", true}, {nullptr, "", "iexplore.exe", false}, kNavDir,
     nullptr},
    {"BothAtTheLowestAcceptedVersions", {"navigator-2.0", kNavDir, "netscape.exe", true},
     {"explorer-4.70", kIeDir, "iexplore.exe", true}, kNavDir, kIeDir},
    {"NeitherRegistered", {nullptr, "", "netscape.exe", false}, {nullptr, "", "iexplore.exe", false}, nullptr, nullptr},
    {"BothTooOld", {"navigator-1.22", kNavDir, "netscape.exe", true}, {"explorer-4.40", kIeDir, "iexplore.exe", true},
     nullptr, nullptr},
    // Registered with a file name other than the default: still ticked.
    {"UnusualExecutableName", {"navigator-3.0", kNavDir, "navigator.exe", true},
     {nullptr, "", "iexplore.exe", false}, kNavDir, nullptr},
    {"LongDirectoriesAreShortened", {"navigator-3.0", kLongNav, "netscape.exe", true},
     {"explorer-4.70", kLongIe, "iexplore.exe", true}, "C:\\Program Files\\Netscape\\...\\Program",
     "C:\\Program Files\\...\\Explorer"},
};

TEST_P(PagesBrowserStart, TicksWhatDiscoveryAccepted) {
  const Start& s = GetParam();
  Place(s.navigator, s.explorer);
  if (std::string(s.name) == "LongDirectoriesAreShortened") {
    // Registered in short names: the page shows the names that are stored.
    for (const Placement* p : {&s.navigator, &s.explorer}) {
      std::string full = p->dir + "\\" + p->exe;
      char shortName[MAX_PATH] = "";
      ASSERT_NE(GetShortPathNameA(full.c_str(), shortName, MAX_PATH), 0u) << full;
      ASSERT_NE(std::string(shortName), full) << "Wine gave no short name";
      ASSERT_TRUE(RegisterBrowser(p == &s.navigator ? "netscape.exe" : "iexplore.exe", shortName));
    }
  }
  Open();
  if (HasFatalFailure()) return;
  if (std::string(s.name) == "BothAtTheLowestAcceptedVersions") PageShot("pages-04-browsers");
  struct Column {
    int check, label, browse;
    const char* want;
  } columns[] = {{kNavCheck, kNavLabel, kNavBrowse, s.navLabel}, {kIeCheck, kIeLabel, kIeBrowse, s.ieLabel}};
  for (const Column& c : columns) {
    SCOPED_TRACE("check box " + std::to_string(c.check));
    EXPECT_EQ(Ticked(c.check), c.want != nullptr);
    EXPECT_EQ(ItemText(page_, c.label), c.want ? c.want : "");
    EXPECT_EQ(Enabled(c.browse), c.want != nullptr);
    EXPECT_TRUE(Enabled(c.check));
  }
  EXPECT_EQ(Enabled(kNext), s.navLabel || s.ieLabel);
  QuitFrom(run_, page_);
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesBrowserStart, testing::ValuesIn(kStarts),
                         [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// A recorded Plugins directory stands in for a browser that App Paths lacks;
// only for that one.
TEST_F(PagesBrowser, RecordedPluginsDirectoryNamesTheBrowserThatAppPathsLacks) {
  Place({nullptr, "", "netscape.exe", false}, {"explorer-4.70", kIeDir, "iexplore.exe", true});
  ASSERT_TRUE(PlaceBrowser("navigator-3.0", kNavDir, "netscape.exe", true));
  ASSERT_TRUE(SetUserValue("bsr1", std::string(kNavDir) + "\\Plugins"));
  ASSERT_TRUE(SetUserValue("bsr2", "C:\\Elsewhere\\Plugins"));
  Open();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Ticked(kNavCheck));
  EXPECT_EQ(ItemText(page_, kNavLabel), kNavDir);
  EXPECT_TRUE(Ticked(kIeCheck));
  EXPECT_EQ(ItemText(page_, kIeLabel), kIeDir);
  QuitFrom(run_, page_);
}

// ---------------------------------------------------------------------------
// The check boxes

TEST_F(PagesBrowser, TickingFollowsTheSelection) {
  Place({"navigator-3.0", kNavDir, "netscape.exe", true}, {"explorer-4.70", kIeDir, "iexplore.exe", true});
  Open();
  if (HasFatalFailure()) return;
  Toggle(kNavCheck);
  EXPECT_FALSE(Enabled(kNavBrowse));
  EXPECT_TRUE(Enabled(kIeBrowse));
  EXPECT_TRUE(Enabled(kNext));
  // The last one: nothing left to install into.
  Toggle(kIeCheck);
  EXPECT_FALSE(Enabled(kIeBrowse));
  EXPECT_FALSE(Enabled(kNext));
  // The labels stay as they were.
  EXPECT_EQ(ItemText(page_, kNavLabel), kNavDir);
  EXPECT_EQ(ItemText(page_, kIeLabel), kIeDir);
  // Back and forward: the page starts from the unticked browsers, with
  // empty labels and disabled buttons.
  ExpectSameAfterReturning("", "");
  if (HasFatalFailure()) return;
  EXPECT_FALSE(Enabled(kNavBrowse));
  EXPECT_FALSE(Enabled(kIeBrowse));
  EXPECT_FALSE(Enabled(kNext));
  Toggle(kIeCheck);
  EXPECT_TRUE(Enabled(kIeBrowse));
  EXPECT_TRUE(Enabled(kNext));
  // Ticked again, a browser keeps its directory, though the label was
  // emptied: the installation still goes into its Plugins directory.
  Toggle(kNavCheck);
  EXPECT_TRUE(Enabled(kNavBrowse));
  EXPECT_EQ(ItemText(page_, kNavLabel), "");
  EXPECT_EQ(ItemText(page_, kIeLabel), "");
  // Both ticked with the directories discovery found: Next goes on
  // without a question.
  ASSERT_TRUE(Click(page_, kNext));
  ExpectInstalled();
  EXPECT_TRUE(FileExists(std::string(kNavDir) + "\\Plugins\\npkdr32.dll"));
  EXPECT_TRUE(FileExists(std::string(kIeDir) + "\\Plugins\\npkdr32.dll"));
}

// A browser that discovery did not find, ticked by the user, has no
// directory: its executable and its Plugins directory are looked for in the
// current directory, which the directory page left at the install directory.
TEST_F(PagesBrowser, ABrowserTickedWithoutADirectoryIsLookedForInTheCurrentOne) {
  Place({nullptr, "", "netscape.exe", false}, {nullptr, "", "iexplore.exe", false});
  Open();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(Enabled(kNext));
  Toggle(kNavCheck);
  Toggle(kIeCheck);
  EXPECT_EQ(ItemText(page_, kNavLabel), "");
  ASSERT_TRUE(Click(page_, kNext));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(70), IDYES));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(71), IDOK));
  ASSERT_TRUE(StaysQuiet(run_, page_));

  // A Plugins directory there: Navigator passes, Explorer is checked next.
  ASSERT_TRUE(MakeDirectories(target_ + "\\Plugins"));
  ASSERT_TRUE(Click(page_, kNext));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(70), IDYES));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(75), IDNO));
  ASSERT_TRUE(StaysQuiet(run_, page_));

  // The check that passed left its Plugins directory current, and the next
  // round starts from there: an executable put into the install directory
  // now is not found, and Plugins is looked for inside Plugins.
  ASSERT_TRUE(PlaceBrowser("navigator-3.0", target_, "netscape.exe", false));
  ASSERT_TRUE(Click(page_, kNext));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(70), IDYES));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(71), IDOK));
  ASSERT_TRUE(StaysQuiet(run_, page_));
  // Where the executable is looked for now, it is found: no question.
  ASSERT_TRUE(PlaceBrowser("navigator-3.0", target_ + "\\Plugins", "netscape.exe", false));
  ASSERT_TRUE(MakeDirectories(target_ + "\\Plugins\\Plugins"));
  ASSERT_TRUE(Click(page_, kNext));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(75), IDNO));
  ASSERT_TRUE(StaysQuiet(run_, page_));
  QuitFrom(run_, page_);
}

// ---------------------------------------------------------------------------
// Next

// What Next finds: the browsers are placed as discovery sees them, then
// changed before Next, as a user's machine may change while the page is open.
struct AtNext {
  const char* variant;  // null: as placed; "" : the executable removed
  bool plugins;
};

struct Check {
  const char* name;
  Placement navigator, explorer;
  AtNext navNow, ieNow;
  std::vector<std::pair<int, int>> dialogue;  // message and answer, in order
  bool leaves;                                // the page is left for the installation
};

std::ostream& operator<<(std::ostream& os, const Check& c) { return os << c.name; }

class PagesBrowserCheck : public PagesBrowser, public testing::WithParamInterface<Check> {};

const Placement kNoNav = {nullptr, "", "netscape.exe", false};
const Placement kNoIe = {nullptr, "", "iexplore.exe", false};
const Placement kNav3 = {"navigator-3.0", kNavDir, "netscape.exe", true};
const Placement kIe470 = {"explorer-4.70", kIeDir, "iexplore.exe", true};
const AtNext kAsIs = {nullptr, true};

const Check kChecks[] = {
    // A 16-bit image has no version information: discovery ticks it, Next
    // refuses it without asking anything.
    {"SixteenBitNavigator", {"navigator-16bit", kNavDir, "netscape.exe", true}, kNoIe, kAsIs, kAsIs, {{68, IDOK}},
     false},
    {"SixteenBitExplorer", kNoNav, {"navigator-16bit", kIeDir, "iexplore.exe", true}, kAsIs, kAsIs, {{73, IDOK}},
     false},
    // Yes on the version question goes on to Explorer, whose 4.40 asks too.
    {"OldNavigatorThenOldExplorer", kNav3, kIe470, {"navigator-1.22", true}, {"explorer-4.40", true},
     {{69, IDYES}, {74, IDNO}}, false},
    // No stays at once: Explorer (without Plugins) is not checked.
    {"NoToTheVersionQuestionStays", kNav3, kIe470, {"navigator-1.22", true}, {nullptr, false}, {{69, IDNO}}, false},
    // Yes on 69, and an Explorer that passes: nothing more is asked.
    {"OldNavigatorAcceptedWithACurrentExplorer", kNav3, kIe470, {"navigator-1.22", true}, kAsIs, {{69, IDYES}},
     true},
    {"OldExplorerAccepted", kNoNav, kIe470, kAsIs, {"explorer-4.40", true}, {{74, IDYES}}, true},
    // Missing executables: Yes goes on, and the Plugins directory decides.
    {"MissingExecutablesThePluginsDirectoryDecides", kNav3, kIe470, {"", true}, {"", false},
     {{70, IDYES}, {75, IDYES}, {77, IDOK}}, false},
    {"MissingNavigatorWithoutPlugins", kNav3, kNoIe, {"", false}, kAsIs, {{70, IDYES}, {71, IDOK}}, false},
    {"NoToTheMissingNavigatorStays", kNav3, kNoIe, {"", false}, kAsIs, {{70, IDNO}}, false},
    // A current browser without Plugins: no question, only the refusal.
    {"NavigatorWithoutPlugins", kNav3, kIe470, {nullptr, false}, kAsIs, {{71, IDOK}}, false},
    {"ExplorerWithoutPlugins", kNav3, kIe470, kAsIs, {nullptr, false}, {{77, IDOK}}, false},
};

TEST_P(PagesBrowserCheck, AsksAndRefusesInOrder) {
  const Check& c = GetParam();
  Place(c.navigator, c.explorer);
  Open();
  if (HasFatalFailure()) return;
  std::string navLabel = ItemText(page_, kNavLabel), ieLabel = ItemText(page_, kIeLabel);
  const struct {
    const Placement& placed;
    const AtNext& now;
  } browsers[] = {{c.navigator, c.navNow}, {c.explorer, c.ieNow}};
  for (const auto& b : browsers) {
    if (!b.placed.variant) continue;
    std::string exe = b.placed.dir + "\\" + b.placed.exe;
    if (b.now.variant && !*b.now.variant) {
      ASSERT_TRUE(DeleteFileA(exe.c_str())) << exe;
    } else if (b.now.variant) {
      ASSERT_TRUE(PlaceBrowser(b.now.variant, b.placed.dir, b.placed.exe, false));
    }
    if (!b.now.plugins) {
      ASSERT_TRUE(RemoveDirectoryA((b.placed.dir + "\\Plugins").c_str())) << b.placed.dir;
    }
  }
  ASSERT_TRUE(Click(page_, kNext));
  for (const auto& [id, answer] : c.dialogue) {
    SCOPED_TRACE("message " + std::to_string(id));
    HWND box = nullptr;
    ASSERT_TRUE(WaitMessageBox(run_.pid(), Message(id), &box));
    EXPECT_EQ(Text(box), kAppCaption);
    // Questions offer Yes and No; refusals only OK.
    bool question = id == 69 || id == 70 || id == 74 || id == 75;
    EXPECT_EQ(Item(box, IDYES) != nullptr, question);
    EXPECT_EQ(Item(box, IDOK) != nullptr, !question);
    ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(id), answer));
  }
  if (c.leaves) {
    ExpectInstalled();
    return;
  }
  ASSERT_TRUE(StaysQuiet(run_, page_));
  // A check that failed gave every directory back as it was, and kept the
  // ticks: a new visit of the page shows them from what the checks left.
  ExpectSameAfterReturning(navLabel, ieLabel);
  QuitFrom(run_, page_);
}

INSTANTIATE_TEST_SUITE_P(Pages, PagesBrowserCheck, testing::ValuesIn(kChecks),
                         [](const testing::TestParamInfo<Check>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Browse

// The open dialog starts in the browser's directory and proposes its
// executable; what it returns is the directory alone, and Next looks there
// for the executable under its old name.
TEST_F(PagesBrowser, BrowseKeepsOnlyTheDirectory) {
  Place({"navigator-3.0", kNavDir, "netscape.exe", true}, {"explorer-4.70", kIeDir, "iexplore.exe", true});
  const std::string other = "C:\\Browsers\\Other";
  ASSERT_TRUE(PlaceBrowser("navigator-3.0", other, "netscape3.exe", true));
  Open();
  if (HasFatalFailure()) return;

  auto openDialog = [&](HWND* dialog) {
    ASSERT_TRUE(Click(page_, kNavBrowse));
    WindowQuery q;
    q.pid = run_.pid();
    q.cls = "#32770";
    q.controlId = kOpenFileName;
    ASSERT_TRUE(WaitWindow(q, dialog));
  };
  HWND dialog = nullptr;
  openDialog(&dialog);
  if (HasFatalFailure()) return;
  EXPECT_EQ(ItemText(dialog, kOpenFileName), "netscape.exe");
  EXPECT_EQ(ItemText(dialog, kOpenLookIn), "Navigator");
  PageShot("pages-05-browse");
  ASSERT_TRUE(Click(dialog, IDCANCEL));
  ASSERT_TRUE(WaitGone(dialog, "the open dialog"));
  Pause(200);
  EXPECT_EQ(ItemText(page_, kNavLabel), kNavDir);

  openDialog(&dialog);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SetText(dialog, kOpenFileName, other + "\\netscape3.exe"));
  ASSERT_TRUE(Click(dialog, IDOK));
  ASSERT_TRUE(WaitGone(dialog, "the open dialog"));
  EXPECT_TRUE(PollUntil([&] { return ItemText(page_, kNavLabel) == other; }, 2000)) << ItemText(page_, kNavLabel);
  EXPECT_EQ(ItemText(page_, kIeLabel), kIeDir);
  ExpectSameAfterReturning(other, kIeDir);
  if (HasFatalFailure()) return;

  // The picked file is not what Next looks for.
  ASSERT_TRUE(Click(page_, kNext));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(70), IDNO));
  ASSERT_TRUE(StaysQuiet(run_, page_));
  // A netscape.exe in the picked directory is.
  ASSERT_TRUE(PlaceBrowser("navigator-1.22", other, "netscape.exe", false));
  ASSERT_TRUE(Click(page_, kNext));
  ASSERT_TRUE(AnswerMessageBox(run_.pid(), Message(69), IDNO));
  ASSERT_TRUE(StaysQuiet(run_, page_));
  QuitFrom(run_, page_);
}

}  // namespace
}  // namespace e2e
