// The Start Menu items and the windows of silent runs: a silent installation
// and a silent removal map no window on the display, whichever process would
// open it (a host program watches the display's root window); a silent run
// opens no Program Manager conversation and makes its items as links in the
// all-users Programs folder; an interactive run whose Program Manager does
// not answer makes them in the user's own; an installation made the other
// way before leaves one group, not two; the uninstall entry carries the
// day of the installation, and discovery finds the folder through it when
// the user's own values are missing.
#include <gtest/gtest.h>

#include <algorithm>

#include "install_harness.h"
#include "uninstall_support.h"

namespace e2e {
namespace {

const char kDir[] = "C:\\Tovan\\Zephyron";
const char kGroup[] = "Zephyron!";

// Every window mapped on the scenario's display between Start and Stop,
// recorded by tests/e2e/host/map_watch (E2E_MAPWATCH, a host program).
class MapWatch {
 public:
  ~MapWatch() {
    if (!stop_.empty()) WriteWholeFile(stop_, {});
  }
  testing::AssertionResult Start(const std::string& workDir) {
    std::string watcher = Env("E2E_MAPWATCH");
    if (watcher.empty())
      return testing::AssertionFailure() << "E2E_MAPWATCH (the host's map_watch) is not set: scripts/e2e.sh sets it";
    out_ = workDir + "maps.txt";
    stop_ = workDir + "maps.stop";
    DeleteFileA(out_.c_str());
    DeleteFileA(stop_.c_str());
    std::string out = ShellQuote(UnixPath(out_));
    std::string script = ShellQuote(watcher) + " " + out + " " + ShellQuote(UnixPath(stop_)) +
                         " </dev/null >/dev/null 2>&1 &\n"
                         "i=0; until grep -q '^ready' " + out + " 2>/dev/null; do\n"
                         "  i=$((i + 1)); [ $i -gt 200 ] && { echo 'the watcher did not start'; exit 1; }; sleep 0.05\n"
                         "done";
    return RunHost(script, workDir);
  }
  // The lines of the windows mapped ("map 0x... class=... name=...").
  testing::AssertionResult Stop(std::vector<std::string>* maps) {
    if (!WriteWholeFile(stop_, {})) return testing::AssertionFailure() << "cannot write " << stop_;
    std::string text;
    bool ended = PollUntil(
        [&] {
          std::vector<uint8_t> bytes;
          if (!ReadWholeFile(out_, &bytes)) return false;
          text.assign(bytes.begin(), bytes.end());
          return text.find("\nend\n") != std::string::npos;
        },
        10000);
    stop_.clear();
    if (!ended) return testing::AssertionFailure() << "the watcher did not end: " << text;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (line.compare(0, 4, "map ") == 0) maps->push_back(line);
    }
    return testing::AssertionSuccess();
  }

 private:
  std::string out_, stop_;
};

class StartMenuTest : public UninstallTest {
 protected:
  std::string LogPath() const { return workDir_ + "setup log.txt"; }
  std::string Log() const {
    std::vector<uint8_t> bytes;
    ReadWholeFile(LogPath(), &bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The test build of the setup program: it logs every conversation that it
  // opens and fails them all while SETUP_NO_PROGMAN is set.
  std::string SeamedSetup() {
    std::string stub = Win32BuildDir() + "shell\\setup_kill_seam.exe";
    EXPECT_TRUE(FileExists(stub)) << stub;
    return BuildVariant("seamed", DemoEntries(), 1, stub);
  }
  void RunSilently(const std::string& exe, DWORD* code) {
    SetupRun run;
    ASSERT_TRUE(run.Start(exe, "/S /LOG=\"" + LogPath() + "\" /D=" + kDir));
    ASSERT_TRUE(run.WaitExit(code, nullptr, 90000));
  }
  // The wizard, with the log switch, to the end of an installation.
  void InstallInteractively(const std::string& exe = "") {
    args_ = "/LOG=\"" + LogPath() + "\"";
    Choices choices;
    choices.installDir = kDir;
    InstallThrough(choices, nullptr, exe);
  }
  static std::string StartMenuWay() {
    std::string way;
    return ReadRegString(HKEY_LOCAL_MACHINE, kMachineKey, "StartMenu", &way) ? way : "(none)";
  }
  // The group's single item, as the Program Manager commands make it.
  static void ExpectUninstallLink(bool allUsers) {
    std::vector<ShellLink> links = GroupLinks(kGroup, allUsers);
    ASSERT_EQ(links.size(), 1u) << "in " << ProgramsMenuDir(allUsers) << kGroup;
    EXPECT_EQ(Lower(links[0].path), Lower(ProgramsMenuDir(allUsers) + kGroup + "\\Uninstall Zephyron!.lnk"));
    EXPECT_EQ(Lower(links[0].target), Lower(std::string(kDir) + "\\NpU32.exe"));
    EXPECT_EQ(Lower(links[0].workingDir), Lower(kDir));
    EXPECT_EQ(links[0].arguments, "");
  }
  // Exactly one group: the one in the folder named.
  static void ExpectOneGroup(bool allUsers, const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(DirectoryExists(ProgramsMenuDir(allUsers) + kGroup));
    EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(!allUsers) + kGroup)) << "a second group is left";
    ExpectUninstallLink(allUsers);
  }
  static std::string Today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[16];
    snprintf(text, sizeof text, "%04u%02u%02u", t.wYear, t.wMonth, t.wDay);
    return text;
  }
};

TEST_F(StartMenuTest, SilentInstallationAndRemovalMapNoWindowAndUseTheAllUsersMenu) {
  PlaceBothBrowsers();
  std::string dayBefore = Today();
  MapWatch watch;
  ASSERT_TRUE(watch.Start(workDir_));
  DWORD code = 1;
  RunSilently(DemoCopy(), &code);
  if (HasFatalFailure()) return;
  std::vector<std::string> maps;
  ASSERT_TRUE(watch.Stop(&maps));
  EXPECT_EQ(code, 0u) << Log();
  EXPECT_TRUE(maps.empty()) << "the silent installation mapped " << JoinLines(maps);

  ExpectOneGroup(true, "after the silent installation");
  EXPECT_EQ(StartMenuWay(), "links");
  EXPECT_EQ(Count(Log(), "Program Manager"), 0) << Log();
  std::string date;
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallDate", &date));
  EXPECT_TRUE(date == dayBefore || date == Today()) << date;

  ASSERT_TRUE(watch.Start(workDir_));
  Uninstaller uninstaller;
  Start(&uninstaller, std::string("\"") + kInstallDir + "NpU32.exe\" /S");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(uninstaller.WaitExit(&code));
  WaitSelfRemoval();
  maps.clear();
  ASSERT_TRUE(watch.Stop(&maps));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(maps.empty()) << "the silent removal mapped " << JoinLines(maps);
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(true) + kGroup));
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(false) + kGroup));
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kMachineKey)) << "the StartMenu value keeps the key";
}

// The seamed build counts the conversations. Silent: none. Interactive with
// no server: one (the first, which finds nobody), the links in the user's
// own menu instead, and the silent run's group gone.
TEST_F(StartMenuTest, SilentRunOpensNoConversationAndTheWizardWithoutServerMakesLinks) {
  PlaceBothBrowsers();
  std::string seamed = SeamedSetup();
  ASSERT_FALSE(seamed.empty());
  DWORD code = 1;
  RunSilently(seamed, &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 0u) << Log();
  EXPECT_EQ(Count(Log(), "seam: DdeConnect"), 0) << Log();
  ExpectOneGroup(true, "after the silent installation");

  DeleteFileA(LogPath().c_str());
  SetEnvironmentVariableA("SETUP_NO_PROGMAN", "1");
  InstallInteractively(seamed);
  SetEnvironmentVariableA("SETUP_NO_PROGMAN", nullptr);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Log(), "seam: DdeConnect"), 1) << Log();
  EXPECT_EQ(Count(Log(), "Program Manager did not answer: Start Menu items made as links"), 1) << Log();
  ExpectOneGroup(false, "after the wizard without Program Manager");
  EXPECT_EQ(StartMenuWay(), "links");

  // Its removal takes the links; no group is left anywhere.
  UninstallConfirmed();
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(true) + kGroup));
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(false) + kGroup));
}

// Wizard (Program Manager), then silent (links), then the wizard again:
// each leaves exactly its own group.
TEST_F(StartMenuTest, UpgradesAcrossTheTwoWaysLeaveOneGroup) {
  PlaceBothBrowsers();
  InstallInteractively();
  if (HasFatalFailure()) return;
  ExpectOneGroup(false, "after the wizard");
  EXPECT_EQ(StartMenuWay(), "progman");
  // The wizard's CreateGroup has the shell open a window of the group, at
  // its own pace: it is the wizard's, so the watch starts once it is there.
  EXPECT_TRUE(PollUntil(
      [] {
        HWND w = FindWindowA(nullptr, kGroup);
        return w && IsWindowVisible(w);
      },
      10000))
      << "the group's window of the wizard's Program Manager did not open";
  Pause(200);

  MapWatch watch;
  ASSERT_TRUE(watch.Start(workDir_));
  DWORD code = 1;
  RunSilently(DemoCopy(), &code);
  if (HasFatalFailure()) return;
  std::vector<std::string> maps;
  ASSERT_TRUE(watch.Stop(&maps));
  EXPECT_EQ(code, 0u) << Log();
  EXPECT_TRUE(maps.empty()) << "the silent upgrade mapped " << JoinLines(maps);
  ExpectOneGroup(true, "after the silent upgrade");
  EXPECT_EQ(StartMenuWay(), "links");

  InstallInteractively();
  if (HasFatalFailure()) return;
  ExpectOneGroup(false, "after the wizard's upgrade");
  EXPECT_EQ(StartMenuWay(), "progman");
}

// A silent removal of the wizard's installation: the group that Program
// Manager made goes without a conversation, so without a window.
TEST_F(StartMenuTest, SilentRemovalOfTheWizardsInstallationTakesItsGroupWithoutAWindow) {
  PlaceBothBrowsers();
  InstallInteractively();
  if (HasFatalFailure()) return;
  ExpectOneGroup(false, "after the wizard");
  EXPECT_TRUE(PollUntil(
      [] {
        HWND w = FindWindowA(nullptr, kGroup);
        return w && IsWindowVisible(w);
      },
      10000))
      << "the group's window of the wizard's Program Manager did not open";
  Pause(200);
  MapWatch watch;
  ASSERT_TRUE(watch.Start(workDir_));
  Uninstaller uninstaller;
  Start(&uninstaller, std::string("\"") + kInstallDir + "NpU32.exe\" /S");
  if (HasFatalFailure()) return;
  DWORD code = 1;
  ASSERT_TRUE(uninstaller.WaitExit(&code));
  WaitSelfRemoval();
  std::vector<std::string> maps;
  ASSERT_TRUE(watch.Stop(&maps));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(maps.empty()) << "the silent removal mapped " << JoinLines(maps);
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(false) + kGroup));
  EXPECT_FALSE(DirectoryExists(ProgramsMenuDir(true) + kGroup));
}

// A deployment as SYSTEM leaves the user's HKCU without CurDir: the wizard
// proposes the folder that the uninstall entry names, not the default.
TEST_F(StartMenuTest, WithoutTheUsersValuesDiscoveryProposesTheInstalledFolder) {
  const std::string elsewhere = "C:\\Deployed\\Zephyron";
  SetupRun silent;
  ASSERT_TRUE(silent.Start(DemoCopy(), "/S /BROWSERS=none /D=" + elsewhere));
  DWORD code = 1;
  ASSERT_TRUE(silent.WaitExit(&code, nullptr, 90000));
  ASSERT_EQ(code, 0u);
  HKEY user;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_SET_VALUE, &user), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(user, "CurDir"), ERROR_SUCCESS);
  RegCloseKey(user);

  SetupRun run;
  HWND welcome = nullptr, directory = nullptr;
  ASSERT_TRUE(run.Start(DemoCopy()));
  ASSERT_TRUE(run.WaitPage(kWelcome, &welcome, nullptr, 15000));
  ASSERT_TRUE(Click(welcome, kNext));
  ASSERT_TRUE(run.WaitPage(kDirectory, &directory, welcome));
  EXPECT_EQ(ItemText(directory, 101), elsewhere);
  ASSERT_TRUE(Click(directory, kQuit));
  ASSERT_TRUE(run.WaitExit(&code));
}

}  // namespace
}  // namespace e2e
