// The uninstaller's outcome says what happened: a removal copy that cannot
// start, a file that stays and a folder that stays are named and give their
// exit code; at the longest install folder everything goes; and a second run
// after a removal that was stopped right after it deleted the uninstall key
// knows the rest of the registration as its own.
#include <gtest/gtest.h>

#include <cstring>

#include "uninstall_support.h"

namespace e2e {
namespace {

class UninstallOutcomeTest : public UninstallTest {};

// Another program holds the uninstaller's file open (read sharing): the copy
// that would delete it cannot have it, so it stays; a silent removal
// schedules it and the folders for the restart (3010), an interactive one
// names it (3).
class HeldUninstallerTest : public UninstallOutcomeTest, public testing::WithParamInterface<bool> {};

TEST_P(HeldUninstallerTest, IsNamedAndGivesItsExitCode) {
  const bool silent = GetParam();
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  const std::string own = std::string(kInstallDir) + "NpU32.exe";
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(own, FILE_SHARE_READ));
  Uninstaller uninstaller;
  Start(&uninstaller, Quoted(own) + (silent ? " /S" : ""), SystemDir());
  if (HasFatalFailure()) return;
  DWORD code = 99;
  if (silent) {
    ASSERT_TRUE(uninstaller.WaitExit(&code));
    EXPECT_EQ(code, 3010u);
    std::set<std::string> scheduled = ScheduledDeletions();
    for (const std::string& path : {own, StripBackslash(kInstallDir), std::string("C:\\Tovan")})
      EXPECT_TRUE(scheduled.count(Lower(path))) << path << " is not removed at the restart:" << PendingText();
  } else {
    ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), kConfirm, IDYES));
    std::string text;
    ASSERT_TRUE(NextBox(&uninstaller, &text));
    EXPECT_EQ(text.compare(0, strlen(kInUseStart), kInUseStart), 0) << text;
    EXPECT_NE(Lower(text).find(Lower(own)), std::string::npos) << "the message must name " << own << ": " << text;
    ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), text, IDOK));
    ASSERT_TRUE(uninstaller.WaitExit(&code));
    EXPECT_EQ(code, 3u);
  }
  holder.Release();
  Pause(1000);  // a copy, had one started, would have acted by now
  EXPECT_TRUE(FileExists(own));
  EXPECT_FALSE(FileExists(std::string(kInstallDir) + "npsa32.exe"));
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, HeldUninstallerTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Silent" : "Interactive");
                         });

// A folder that keeps a user's file stays, and says so: the message names
// it, and a silent removal fails (1603) with it on the log.
class FolderThatStaysTest : public UninstallOutcomeTest, public testing::WithParamInterface<bool> {};

TEST_P(FolderThatStaysTest, IsNamed) {
  const bool silent = GetParam();
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  const std::string own = std::string(kInstallDir) + "my notes.txt";
  ASSERT_TRUE(WriteWholeFile(own, {'n', 'o', 't', 'e', 's'}));
  const std::string log = workDir_ + "removal.log";
  Uninstaller uninstaller;
  Start(&uninstaller, Quoted(std::string(kInstallDir) + "NpU32.exe") + (silent ? " /S" : "") + " /LOG=" + Quoted(log),
        SystemDir());
  if (HasFatalFailure()) return;
  DWORD code = 99;
  if (silent) {
    ASSERT_TRUE(uninstaller.WaitExit(&code));
    EXPECT_EQ(code, 1603u);
  } else {
    ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), kConfirm, IDYES));
    std::string text;
    ASSERT_TRUE(NextBox(&uninstaller, &text));
    EXPECT_NE(Lower(text).find(Lower(StripBackslash(kInstallDir))), std::string::npos)
        << "the message must name the folder: " << text;
    ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), text, IDOK));
    ASSERT_TRUE(uninstaller.WaitExit(&code));
    EXPECT_EQ(code, 3u);
  }
  WaitSelfRemoval();
  EXPECT_TRUE(FileExists(own));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(log, &bytes));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(Lower(text).find(Lower("The folder " + StripBackslash(kInstallDir) + " stays")), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Uninstall, FolderThatStaysTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Silent" : "Interactive");
                         });

// An install folder of 245 characters leaves exactly room for
// "\sub\mod02.dll": the installation writes it, and the removal takes it and
// the folders again.
TEST_F(UninstallOutcomeTest, LongestInstallFolderLeavesNothing) {
  const std::string setup = BuildVariant("sub", DemoEntries() + "entry sub\\mod02.dll\n  source " +
                                                    UnixPath(DemoSource("kdraud32.dll")) + "\n  flags versioned\n");
  ASSERT_FALSE(setup.empty());
  PlaceBothBrowsers();
  const std::string folder = "C:\\" + std::string(120, 'a') + "\\" + std::string(121, 'b') + "\\";
  ASSERT_EQ(folder.size(), 246u);
  MachineState before = Snapshot();
  InstallThrough(At(folder), nullptr, setup);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FileExists(folder + "sub\\mod02.dll"));
  Uninstaller uninstaller;
  Start(&uninstaller, Quoted(folder + "NpU32.exe") + " /S", SystemDir());
  if (HasFatalFailure()) return;
  DWORD code = 99;
  ASSERT_TRUE(uninstaller.WaitExit(&code));
  EXPECT_EQ(code, 0u);
  WaitSelfRemoval(folder);
  // The copy removes the folder's parent, which the installation made too,
  // right after the folder itself.
  PollUntil([&] { return !DirectoryExists("C:\\" + std::string(120, 'a') + "\\"); }, 3000);
  ExpectSameMachine(before, Snapshot(), "after the removal", LeftByDesign);
}

// A removal stopped right after it deleted the uninstall key leaves the
// per-user values, the product key, the Start Menu item and the uninstaller
// behind. (The scenario makes that state itself: the key deleted, the rest
// as the installation left it.) The next run finds no uninstall key at all;
// the per-user values name its folder, so the rest is its own.
TEST_F(UninstallOutcomeTest, SecondRunAfterTheKeysDeletionLeavesNothing) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories("C:\\Tovan"));
  MachineState before = Snapshot();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey), ERROR_SUCCESS);
  UninstallConfirmed(SystemDir());
  ExpectSameMachine(before, Snapshot(), "after the second run", LeftByDesign);
}

}  // namespace
}  // namespace e2e
