// The installed uninstaller, started as a user starts it (its Start Menu
// item, or the command the system's list of programs runs): it asks, removes
// what the installation wrote and left its record of, and at last itself.
#include <gtest/gtest.h>

#include <cstring>

#include "uninstall_support.h"

namespace e2e {
namespace {

// ---------------------------------------------------------------------------
// The whole way and back

class UninstallRoundTripTest : public UninstallTest, public testing::WithParamInterface<StartFrom> {};

TEST_P(UninstallRoundTripTest, LeavesTheMachineAsBefore) {
  PlaceBothBrowsers();
  // The maker's folder is there already; the directory page creates the
  // product's folder in it, and that one must go again.
  ASSERT_TRUE(MakeDirectories("C:\\Tovan"));
  MachineState before = Snapshot();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;

  // As the shell starts them: the item's command in the item's working
  // directory; the uninstall command of the system's list of programs from
  // wherever that list runs (the system directory).
  std::string command, currentDir;
  if (GetParam() == StartFrom::kStartMenu) {
    std::vector<ShellLink> links = GroupLinks("Zephyron!");
    ASSERT_EQ(links.size(), 1u);
    command = "\"" + links[0].target + "\"";
    currentDir = links[0].workingDir;
  } else {
    ASSERT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", &command));
    currentDir = SystemDir();
  }
  // The completed uninstaller knows its record.
  Uninstaller check;
  Start(&check, command + " /CHECKRECORD", currentDir);
  DWORD code = 99;
  ASSERT_TRUE(check.WaitExit(&code));
  EXPECT_EQ(code, 0u) << "/CHECKRECORD: the installed uninstaller must find its record";

  Uninstaller uninstaller;
  Start(&uninstaller, command, currentDir);
  Answer(&uninstaller, {{kConfirm, IDYES}, {kRemoved, IDOK}}, &code);
  EXPECT_EQ(code, 0u);
  WaitSelfRemoval();

  MachineState after = Snapshot();
  ExpectSameMachine(before, after, "after the uninstallation", LeftByDesign);
  // The only installation that counted them: the shared runtime and the
  // plug-in copies were at zero, and Yes removed them.
  EXPECT_EQ(sharedPrompts_.size(), 3u) << JoinLines(sharedPrompts_);
  EXPECT_FALSE(FileExists(SystemDir() + "kdrs32.dll"));
}

INSTANTIATE_TEST_SUITE_P(Uninstall, UninstallRoundTripTest,
                         testing::Values(StartFrom::kStartMenu, StartFrom::kUninstallString),
                         [](const testing::TestParamInfo<StartFrom>& info) {
                           return std::string(info.param == StartFrom::kStartMenu ? "FromTheStartMenu"
                                                                                  : "FromTheUninstallString");
                         });

// ---------------------------------------------------------------------------

TEST_F(UninstallTest, DirectoriesMadeForEntriesGoWithThem) {
  // Entries with a directory part: the extraction makes media\ and
  // media\clips\ below the install directory; empty again, both go.
  std::string extra = "entry media\\theme.dll\n  source " + UnixPath(DemoSource("kdraud32.dll")) +
                      "\n  flags versioned\nentry media\\clips\\intro.dll\n  source " +
                      UnixPath(DemoSource("kdrvid32.dll")) + "\n  flags versioned\n";
  std::string setup = BuildVariant("media", DemoEntries() + extra);
  ASSERT_FALSE(setup.empty());
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories("C:\\Tovan"));
  MachineState before = Snapshot();
  InstallThrough(Choices(), nullptr, setup);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SameContent(std::string(kInstallDir) + "media\\clips\\intro.dll", DemoSource("kdrvid32.dll")));
  UninstallConfirmed(SystemDir());
  ExpectSameMachine(before, Snapshot(), "after the uninstallation", LeftByDesign);
}

// A user starts the uninstaller some time after the installation, not at
// once: by then the shell's window that the Program Manager conversation
// opened has settled, and the uninstaller's boxes must still show.
TEST_F(UninstallTest, StartedLaterAsAUserWould) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  Pause(12000);
  UninstallConfirmed();
  EXPECT_FALSE(DirectoryExists(kInstallDir));
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST_F(UninstallTest, UsersOwnFileAndItsDirectoryStay) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  const std::string own = std::string(kInstallDir) + "my notes.txt";
  const char text[] = "the user's own notes";
  ASSERT_TRUE(WriteWholeFile(own, std::vector<uint8_t>(text, text + sizeof text)));
  // The folder stays, and the closing message says so.
  Uninstaller uninstaller;
  Start(&uninstaller, std::string("\"") + kInstallDir + "NpU32.exe\"");
  if (HasFatalFailure()) return;
  DWORD code = 99;
  Answer(&uninstaller,
         {{kConfirm, IDYES},
          {std::string("Zephyron! has been removed from this computer, except for the following:\n\n\n"
                       "These folders stay, since files remain in them:\n") +
               StripBackslash(kInstallDir) + "\n",
           IDOK}},
         &code);
  EXPECT_EQ(code, 3u);
  WaitSelfRemoval();
  Pause(500);
  EXPECT_TRUE(FileExists(own)) << "a file the installation did not write must stay";
  EXPECT_TRUE(DirectoryExists(kInstallDir));
  std::vector<std::string> left = FindFilesBelow(kInstallDir, "*");
  EXPECT_EQ(left.size(), 1u) << "left in " << kInstallDir << ":" << JoinLines(left);
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

TEST_F(UninstallTest, DecliningChangesNothing) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  MachineState installed = Snapshot();
  Uninstaller uninstaller;
  Start(&uninstaller, std::string("\"") + kInstallDir + "NpU32.exe\"");
  DWORD code = 99;
  Answer(&uninstaller, {{kConfirm, IDNO}}, &code);
  EXPECT_EQ(code, 2u);
  Pause(1000);  // a self-removal copy, were one started, would act by now
  ExpectSameMachine(installed, Snapshot(), "after No");
}

TEST_F(UninstallTest, CopyWithoutARecordRefuses) {
  // The payload's own copy: its locator block was never completed.
  const std::string copy = workDir_ + "NpU32.exe";
  ASSERT_TRUE(CopyFileA(DemoSource("npu32.exe").c_str(), copy.c_str(), FALSE));
  MachineState before = Snapshot();
  Uninstaller check;
  Start(&check, "\"" + copy + "\" /CHECKRECORD", workDir_);
  DWORD code = 99;
  ASSERT_TRUE(check.WaitExit(&code));
  EXPECT_EQ(code, 1u) << "/CHECKRECORD";
  Uninstaller uninstaller;
  Start(&uninstaller, "\"" + copy + "\"", workDir_);
  Answer(&uninstaller, {{kNoRecord, IDOK}}, &code);
  EXPECT_EQ(code, 1u);
  EXPECT_TRUE(FileExists(copy)) << "a copy without a record does not remove itself";
  ExpectSameMachine(before, Snapshot(), "after the refusal");
}

TEST_F(UninstallTest, FileInUseIsNamedAndTheRestIsRemoved) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  const std::string held = std::string(kInstallDir) + "npsa32.exe";
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, FILE_SHARE_READ));
  Uninstaller uninstaller;
  Start(&uninstaller, std::string("\"") + kInstallDir + "NpU32.exe\"");
  ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), kConfirm, IDYES));
  std::string text;
  ASSERT_TRUE(NextBox(&uninstaller, &text));
  EXPECT_EQ(text.compare(0, strlen(kInUseStart), kInUseStart), 0) << text;
  EXPECT_NE(Lower(text).find(Lower(held)), std::string::npos) << "the message must name " << held << ": " << text;
  ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), text, IDOK));
  DWORD code = 99;
  ASSERT_TRUE(uninstaller.WaitExit(&code));
  EXPECT_EQ(code, 3u);
  WaitSelfRemoval();
  holder.Release();
  EXPECT_TRUE(FileExists(held));
  std::vector<std::string> left = FindFilesBelow(kInstallDir, "*");
  EXPECT_EQ(left.size(), 1u) << "left in " << kInstallDir << ":" << JoinLines(left);
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll"));
  EXPECT_FALSE(FileExists(explorer_.plugins + "npkdr32.dll"));
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir() + "Zephyron!"));
}

// A copy that the installation found newer and left alone is not the
// installation's to remove.
enum class Kept { kProgramFile, kPlugin };

class UninstallKeepsTest : public UninstallTest, public testing::WithParamInterface<Kept> {};

TEST_P(UninstallKeepsTest, NewerCopyThatSetupLeftAlone) {
  PlaceBothBrowsers();
  const bool plugin = GetParam() == Kept::kPlugin;
  const char* entry = plugin ? "npkdr32.dll" : "npsa32.exe";
  const std::string path = plugin ? navigator_.plugins + entry : std::string(kInstallDir) + entry;
  std::vector<uint8_t> newer;
  ASSERT_TRUE(ReadWholeFile(DemoSource(entry), &newer));
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(FileVersion(DemoSource(entry), &ms, &ls));
  ASSERT_TRUE(WithFileVersion(&newer, ms + 0x00010000, ls));
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  ASSERT_TRUE(WriteWholeFile(path, newer));
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  std::vector<uint8_t> now;
  ASSERT_TRUE(ReadWholeFile(path, &now));
  ASSERT_TRUE(now == newer) << "the installation must keep the newer copy";

  UninstallConfirmed();
  EXPECT_TRUE(ReadWholeFile(path, &now) && now == newer) << path << " was not written by this installation";
  if (plugin) {
    EXPECT_FALSE(FileExists(explorer_.plugins + entry)) << "the copy it wrote goes";
  }
}

INSTANTIATE_TEST_SUITE_P(Uninstall, UninstallKeepsTest, testing::Values(Kept::kProgramFile, Kept::kPlugin),
                         [](const testing::TestParamInfo<Kept>& info) {
                           return std::string(info.param == Kept::kPlugin ? "PlugIn" : "ProgramFile");
                         });

}  // namespace
}  // namespace e2e
