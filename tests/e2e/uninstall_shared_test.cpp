// Shared files are counted under SharedDLLs: the shared runtime where the
// shared placement put it and each Plugins folder's plug-in copy. Each
// installation into a folder counts them once, the rollback takes its count
// back, and the uninstaller removes a file only when its count reaches zero:
// another installation or another product that counts it keeps it, and an
// interactive removal asks first.
#include <gtest/gtest.h>

#include <cstring>

#include "uninstall_support.h"

namespace e2e {
namespace {

const char kSharedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char kFolderA[] = "C:\\InstA\\";
const char kFolderB[] = "C:\\InstB\\";

// The count of a file; -1 when it has none.
long long Count(const std::string& path) {
  DWORD value = 0;
  return ReadRegDword(HKEY_LOCAL_MACHINE, kSharedKey, path, &value) ? static_cast<long long>(value) : -1;
}

testing::AssertionResult SetCount(const std::string& path, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return testing::AssertionFailure() << "cannot make " << kSharedKey;
  LONG r = RegSetValueExA(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return testing::AssertionFailure() << "cannot write the count of " << path;
  return testing::AssertionSuccess();
}

class SharedCountTest : public UninstallTest {
 protected:
  std::string Runtime() const { return SystemDir() + "kdrs32.dll"; }
  std::string NavigatorPlugin() const { return navigator_.plugins + "npkdr32.dll"; }
  std::string ExplorerPlugin() const { return explorer_.plugins + "npkdr32.dll"; }
  // The interactive uninstaller of folder, confirmed; shared files at zero
  // answered Yes (sharedPrompts_ lists them); the closing message is the
  // success message.
  void RemoveConfirmed(const std::string& folder) {
    Uninstaller uninstaller;
    Start(&uninstaller, Quoted(folder + "NpU32.exe"), SystemDir());
    if (HasFatalFailure()) return;
    DWORD code = 99;
    Answer(&uninstaller, {{kConfirm, IDYES}, {kRemoved, IDOK}}, &code);
    EXPECT_EQ(code, 0u);
    WaitSelfRemoval(folder);
  }
  void RemoveSilently(const std::string& folder) {
    Uninstaller uninstaller;
    Start(&uninstaller, Quoted(folder + "NpU32.exe") + " /S", SystemDir());
    if (HasFatalFailure()) return;
    DWORD code = 99;
    ASSERT_TRUE(uninstaller.WaitExit(&code));
    EXPECT_EQ(code, 0u);
    WaitSelfRemoval(folder);
  }
};

// A and B give the plug-in to the same browser: A's removal leaves B whole
// and registered; B's removal then takes the plug-in and the shared runtime.
TEST_F(SharedCountTest, TwoInstallationsOnOneBrowser) {
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  InstallThrough(At(kFolderA, true, false));
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Runtime()), 1);
  EXPECT_EQ(Count(NavigatorPlugin()), 1);
  // A reinstall into the same folder counts nothing again.
  InstallThrough(At(kFolderA, true, false));
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Runtime()), 1) << "a reinstall into A counted again";
  EXPECT_EQ(Count(NavigatorPlugin()), 1) << "a reinstall into A counted again";
  InstallThrough(At(kFolderB, true, false));
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Runtime()), 2);
  EXPECT_EQ(Count(NavigatorPlugin()), 2);

  RemoveConfirmed(kFolderA);
  EXPECT_TRUE(sharedPrompts_.empty()) << "B still uses them:" << JoinLines(sharedPrompts_);
  EXPECT_TRUE(SameContent(NavigatorPlugin(), DemoSource("npkdr32.dll"))) << "B's browser lost its plug-in";
  EXPECT_TRUE(SameContent(Runtime(), DemoSource("kdrs32.dll")));
  EXPECT_EQ(Count(Runtime()), 1);
  EXPECT_EQ(Count(NavigatorPlugin()), 1);
  EXPECT_TRUE(FileExists(std::string(kFolderB) + "npsa32.exe"));
  std::string text;
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", &text));
  EXPECT_EQ(Lower(text), Lower(Quoted(std::string(kFolderB) + "NpU32.exe"))) << "B stays registered";
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "bsr1", &text));

  RemoveConfirmed(kFolderB);
  EXPECT_EQ(sharedPrompts_.size(), 2u) << JoinLines(sharedPrompts_);
  EXPECT_FALSE(FileExists(NavigatorPlugin()));
  EXPECT_FALSE(FileExists(Runtime()));
  ExpectSameMachine(before, Snapshot(), "after both removals", LeftByDesign);
}

// Another product counts the shared runtime and the plug-in copy (and put
// them there before): after this installation and its removal they stay, at
// the other product's count.
TEST_F(SharedCountTest, AnotherProductsCountKeepsThem) {
  PlaceBothBrowsers();
  PlaceOldSharedComponent();
  ASSERT_TRUE(CopyFileA(DemoSource("npkdr32.dll").c_str(), NavigatorPlugin().c_str(), FALSE));
  ASSERT_TRUE(SetCount(Runtime(), 1));
  ASSERT_TRUE(SetCount(NavigatorPlugin(), 1));
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Runtime()), 2);
  EXPECT_EQ(Count(NavigatorPlugin()), 2);
  EXPECT_EQ(Count(ExplorerPlugin()), 1);
  RemoveConfirmed(kInstallDir);
  EXPECT_EQ(sharedPrompts_.size(), 1u) << "only Explorer's copy was ours alone:" << JoinLines(sharedPrompts_);
  EXPECT_TRUE(FileExists(Runtime()));
  EXPECT_TRUE(FileExists(NavigatorPlugin()));
  EXPECT_FALSE(FileExists(ExplorerPlugin()));
  EXPECT_EQ(Count(Runtime()), 1);
  EXPECT_EQ(Count(NavigatorPlugin()), 1);
  EXPECT_EQ(Count(ExplorerPlugin()), -1);
}

// A shared runtime that was there without a count has an unknown user: it
// starts at 1 before the installation adds its own, so the removal keeps it.
TEST_F(SharedCountTest, UncountedCopyThatWasThereStays) {
  PlaceBothBrowsers();
  PlaceOldSharedComponent();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Runtime()), 2);
  RemoveSilently(kInstallDir);
  EXPECT_TRUE(FileExists(Runtime()));
  EXPECT_EQ(Count(Runtime()), 1);
  EXPECT_FALSE(FileExists(NavigatorPlugin()));
}

// A run that fails leaves the counts as they were: the other product's
// count, and no count of its own.
TEST_F(SharedCountTest, RollbackLeavesTheCountsAsTheyWere) {
  PlaceBothBrowsers();
  PlaceOldSharedComponent();
  ASSERT_TRUE(SetCount(Runtime(), 3));
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  // The last program file is held, and the user answers Abort.
  const std::string held = std::string(kInstallDir) + "kdrcfg32.exe";
  ASSERT_TRUE(WriteWholeFile(held, {'h', 'e', 'l', 'd'}));
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, FILE_SHARE_READ));
  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  const std::string prompt = held + ": Cannot remove this file because it is write protected.";
  Install(&run, page, &outcome, [&](const std::string& box) { return Lower(box) == Lower(prompt) ? IDABORT : 0; });
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.failed);
  Leave(&run, outcome);
  holder.Release();
  EXPECT_EQ(Count(Runtime()), 3);
  ExpectSameMachine(before, Snapshot(), "after Abort");
}

// The only installation's removal: at zero an interactive removal asks, No
// is the default; Yes removes, No keeps the file at 0; a silent removal
// removes.
enum class AtZero { kYes, kNo, kSilent };

class AtZeroTest : public SharedCountTest, public testing::WithParamInterface<AtZero> {};

TEST_P(AtZeroTest, TheCountDecides) {
  const AtZero how = GetParam();
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  InstallThrough(At(kInstallDir, true, false));
  if (HasFatalFailure()) return;
  if (how == AtZero::kSilent) {
    RemoveSilently(kInstallDir);
  } else {
    const int button = how == AtZero::kYes ? IDYES : IDNO;
    Uninstaller uninstaller;
    Start(&uninstaller, Quoted(std::string(kInstallDir) + "NpU32.exe"), SystemDir());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), kConfirm, IDYES));
    for (const std::string& path : {Runtime(), NavigatorPlugin()}) {
      const std::string prompt = SharedPrompt(path);
      HWND box = nullptr;
      std::string text;
      ASSERT_TRUE(PollUntil([&] { return (box = FindAnyMessageBox(uninstaller.pid(), &text)) != nullptr && text == prompt; },
                            kTimeoutMs))
          << "expected " << prompt << ", shown: " << text;
      // The default push button is the one that Enter presses.
      HWND no = GetDlgItem(box, IDNO), yes = GetDlgItem(box, IDYES);
      ASSERT_TRUE(no && yes);
      EXPECT_EQ(GetWindowLongA(no, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON) << "No is the default";
      EXPECT_EQ(GetWindowLongA(yes, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
      ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), prompt, button));
    }
    DWORD code = 99;
    Answer(&uninstaller, {{kRemoved, IDOK}}, &code);
    EXPECT_EQ(code, 0u);
    WaitSelfRemoval();
  }
  // The copy removes the folders that the installation made, the deepest
  // first.
  PollUntil([] { return !DirectoryExists("C:\\Tovan"); }, 3000);
  if (how == AtZero::kNo) {
    EXPECT_TRUE(SameContent(Runtime(), DemoSource("kdrs32.dll")));
    EXPECT_TRUE(SameContent(NavigatorPlugin(), DemoSource("npkdr32.dll")));
    EXPECT_EQ(Count(Runtime()), 0);
    EXPECT_EQ(Count(NavigatorPlugin()), 0);
  } else {
    ExpectSameMachine(before, Snapshot(), "after the removal", LeftByDesign);
  }
}

INSTANTIATE_TEST_SUITE_P(Uninstall, AtZeroTest, testing::Values(AtZero::kYes, AtZero::kNo, AtZero::kSilent),
                         [](const testing::TestParamInfo<AtZero>& info) {
                           return std::string(info.param == AtZero::kYes  ? "Yes"
                                              : info.param == AtZero::kNo ? "No"
                                                                          : "Silent");
                         });

}  // namespace
}  // namespace e2e
