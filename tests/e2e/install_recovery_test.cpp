// Runs killed at a chosen step: a test build of the setup program
// (setup_kill_seam.exe, never shipped) ends itself right after the journal
// entry that SETUP_KILL_AFTER names, as a kill would. The next start of the
// real program undoes the killed run before its first page (or completes it,
// when the kill came during the commit): Quit then leaves the machine as it
// was before the killed run, and an installation after it is a clean one.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "install_harness.h"

namespace e2e {
namespace {

const char kDir[] = "C:\\Tovan\\Zephyron";
const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";
const char kJournalKey[] = "Software\\Tovan\\Zephyron\\Journal";
// The programs' data folder: ProgramFilesDir + \Tovan\Setup.
const char kJournalFile[] = "C:\\Program Files\\Tovan\\Setup\\Install.jnl";

// The machine with times left out: files written again are the same files.
// A shell link holds its target's times too: links are compared by what the
// shell reads from them.
MachineState WithoutTimes(MachineState state) {
  static const std::regex time(", time [0-9]+");
  for (auto& [path, description] : state.files) {
    description = std::regex_replace(description, time, "");
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".lnk") == 0) {
      ShellLink link = ReadShellLink(path);
      description = "link to " + link.target + " " + link.arguments + " in " + link.workingDir + ", \"" +
                    link.description + "\", icon " + link.icon;
    }
  }
  return state;
}

bool HasJournalKey() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class KilledRunTest : public InstallScenario {
 protected:
  Choices InstallChoices() const {
    Choices c;
    c.installDir = kDir;
    return c;
  }

  // Runs the wizard with the killable build of the demo payload to the
  // browser page, presses Next and waits for the run to end itself after the
  // journal entry killAfter. Removes the logo file that the killed run could
  // not remove (a run that keeps its logo in memory leaves none).
  void KillAt(const std::string& killAfter) {
    std::string stub = Win32BuildDir() + "shell\\setup_kill_seam.exe";
    ASSERT_TRUE(FileExists(stub)) << stub;
    std::string killable = BuildVariant("killable", DemoEntries(), 1, stub);
    ASSERT_FALSE(killable.empty());
    SetupRun run;
    HWND page = nullptr;
    ToBrowserPage(&run, InstallChoices(), &page, killable);
    if (HasFatalFailure()) return;
    SetEnvironmentVariableA("SETUP_KILL_AFTER", nullptr);
    ASSERT_TRUE(Click(page, kNext));
    DWORD code = 0;
    ASSERT_TRUE(run.WaitExit(&code, nullptr, 60000));
    EXPECT_EQ(code, 9u) << "the run was not ended by the seam";
    for (const std::string& f : NewTempFiles()) DeleteFileA((TempDir() + f).c_str());
    printf("  killed after journal entry %s\n", killAfter.c_str());
  }

  // The environment is read by the killable run only; set before its start.
  void ArmKill(const std::string& killAfter) { SetEnvironmentVariableA("SETUP_KILL_AFTER", killAfter.c_str()); }

  // Starts the real program, which recovers first; Quit on the welcome page.
  void StartAndQuit() {
    SetupRun run;
    ASSERT_TRUE(run.Start(DemoCopy()));
    HWND welcome = nullptr;
    ASSERT_TRUE(run.WaitPage(kWelcome, &welcome, nullptr, 30000));
    std::string text;
    EXPECT_FALSE(FindAnyMessageBox(run.pid(), &text)) << "a message after the recovery: " << text;
    ASSERT_TRUE(Click(welcome, kQuit));
    DWORD code = 1;
    ASSERT_TRUE(run.WaitExit(&code));
    EXPECT_EQ(code, 0u);
  }

  void ExpectNoJournal() {
    EXPECT_FALSE(FileExists(kJournalFile));
    EXPECT_FALSE(HasJournalKey()) << "HKLM\\" << kJournalKey << " still names a journal";
  }

  void ExpectCleanInstallation() {
    for (const PayloadRecord& r : layout_.records) {
      if (!IsProgram(r) || IsPlugin(r) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
      EXPECT_TRUE(SameContent(std::string(kInstallDir) + r.name, DemoSource(r.name))) << r.name;
    }
    EXPECT_TRUE(SameContent(navigator_.plugins + "npkdr32.dll", DemoSource("npkdr32.dll")));
    EXPECT_TRUE(SameContent(explorer_.plugins + "npkdr32.dll", DemoSource("npkdr32.dll")));
    EXPECT_TRUE(SameContent(SystemDir() + "kdrs32.dll", DemoSource("kdrs32.dll")));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ExpectNoLeftovers({kInstallDir, SystemDir(), navigator_.plugins, explorer_.plugins});
    ExpectNoJournal();
  }
};

struct KillCase {
  const char* name;
  bool reinstall;     // an earlier installation is there
  const char* killAfter;
  bool installAfter;  // the next start installs instead of quitting
};

class KilledDuringTheFilesTest : public KilledRunTest, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledDuringTheFilesTest, NextStartUndoesIt) {
  const KillCase& c = GetParam();
  PlaceBothBrowsers();
  if (c.reinstall) {
    InstallThrough(InstallChoices());
    if (HasFatalFailure()) return;
  }
  MachineState before = Snapshot();
  ArmKill(c.killAfter);
  KillAt(c.killAfter);
  if (HasFatalFailure()) return;
  // What the kill left: the journal, and over an earlier installation its
  // backups.
  ASSERT_TRUE(FileExists(kJournalFile)) << "the killed run left no journal";
  EXPECT_TRUE(HasJournalKey());
  if (c.reinstall) {
    EXPECT_FALSE(FindFilesBelow(kInstallDir, "bak*.tmp").empty()) << "no backups were left";
  }

  if (!c.installAfter) {
    StartAndQuit();
    if (HasFatalFailure()) return;
    ExpectSameMachine(before, Snapshot(), "after the next start");
    ExpectNoJournal();
    return;
  }
  InstallThrough(InstallChoices());
  if (HasFatalFailure()) return;
  ExpectCleanInstallation();
  // A Start Menu link carries its target's times: it differs with them.
  if (c.reinstall) {
    ExpectSameMachine(WithoutTimes(before), WithoutTimes(Snapshot()), "after the installation that followed",
                      [](const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".lnk"; });
  }
}

// Over an earlier installation the eighth overwrite is a program file (the
// tilde file is new, the two plug-ins and five program files come first); on
// a fresh machine the tenth new file is.
INSTANTIATE_TEST_SUITE_P(Install, KilledDuringTheFilesTest,
                         testing::Values(KillCase{"ReinstallThenQuit", true, "W8", false},
                                         KillCase{"ReinstallThenInstall", true, "W8", true},
                                         KillCase{"FreshThenQuit", false, "N10", false},
                                         KillCase{"FreshThenInstall", false, "N10", true}),
                         [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// The recovery cannot put an earlier file back while a program holds the
// killed run's copy: the entry stays in the journal, a message names the
// file and its kept backup, and the start ends there (no new installation
// over a kept journal); the next start, with the file free, finishes the
// work.
TEST_F(KilledRunTest, EntryThatCannotBeRestoredStaysForTheNextStart) {
  PlaceBothBrowsers();
  InstallThrough(InstallChoices());
  if (HasFatalFailure()) return;
  MachineState before = Snapshot();
  ArmKill("W8");
  KillAt("W8");
  if (HasFatalFailure()) return;
  const std::string player = std::string(kInstallDir) + "npsa32.exe";
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(player, 0));
  {
    SetupRun run;
    ASSERT_TRUE(run.Start(DemoCopy()));
    std::string text;
    ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(run.pid(), &text); }, 30000)) << "no message";
    EXPECT_NE(Lower(text).find(Lower(player) + ", kept as " + Lower(kInstallDir) + "bak"), std::string::npos) << text;
    ASSERT_TRUE(AnswerMessageBox(run.pid(), text, IDOK));
    DWORD code = 1;
    std::vector<std::string> titles;
    ASSERT_TRUE(run.WaitExit(&code, &titles)) << "the run went on over a kept journal";
    EXPECT_TRUE(titles.empty()) << "a page after the kept journal: " << titles[0];
  }
  EXPECT_TRUE(FileExists(kJournalFile)) << "the entry left the journal";
  EXPECT_TRUE(HasJournalKey());
  holder.Release();
  StartAndQuit();
  if (HasFatalFailure()) return;
  ExpectSameMachine(before, Snapshot(), "after the second start");
  ExpectNoJournal();
}

// Killed right after the commit began: the shared component's successor
// waits under its tilde name. The next start gives it its name.
TEST_F(KilledRunTest, KilledDuringTheCommitIsCompletedByTheNextStart) {
  PlaceBothBrowsers();
  const std::string component = SystemDir() + "kdrs32.dll", tilde = SystemDir() + "kdrs32.~ll";
  PlaceOldSharedComponent();
  if (HasFatalFailure()) return;
  ArmKill("K1");
  KillAt("K1");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(FileExists(tilde)) << "the kill came after the rename";
  StartAndQuit();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SameContent(component, DemoSource("kdrs32.dll"))) << "the new component is not in place";
  EXPECT_FALSE(FileExists(tilde));
  EXPECT_TRUE(SameContent(std::string(kInstallDir) + "npsa32.exe", DemoSource("npsa32.exe")));
  ExpectNoLeftovers({kInstallDir, SystemDir(), navigator_.plugins, explorer_.plugins});
  ExpectNoJournal();
  // The registration that the kill cut off, completed from the journal's key.
  std::string text;
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", &text));
  EXPECT_EQ(Lower(text), Lower("\"" + std::string(kInstallDir) + "NpU32.exe\""));
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion", &text));
  EXPECT_EQ(text, "1.4.1.38");
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "CurDir", &text));
  EXPECT_EQ(Lower(text), Lower(kDir));
  std::vector<ShellLink> links = GroupLinks("Zephyron!");
  ASSERT_EQ(links.size(), 1u) << "the Start Menu item";
  EXPECT_EQ(Lower(links[0].target), Lower(std::string(kInstallDir) + "NpU32.exe"));
}

// The directory page made the install folder and its parent; the run ends
// on the browser page, by Quit or by a kill of its process. Either way no
// folder stays: Quit removes them at once, the next start after the kill
// (its journal lists them as the page's).
class BrowserPageEndTest : public KilledRunTest, public testing::WithParamInterface<bool> {};

TEST_P(BrowserPageEndTest, LeavesNoFolder) {
  const bool killed = GetParam();
  PlaceBothBrowsers();
  ASSERT_FALSE(DirectoryExists("C:\\Tovan"));
  MachineState before = Snapshot();
  {
    SetupRun run;
    HWND page = nullptr;
    ToBrowserPage(&run, InstallChoices(), &page);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DirectoryExists(kDir)) << "the directory page made no folder";
    if (killed) {
      ASSERT_TRUE(TerminateProcess(run.process().handle(), 9));
      DWORD code = 0;
      ASSERT_TRUE(run.WaitExit(&code));
      for (const std::string& f : NewTempFiles()) DeleteFileA((TempDir() + f).c_str());
      EXPECT_TRUE(HasJournalKey()) << "the kill left no journal of the folders";
      StartAndQuit();
      if (HasFatalFailure()) return;
    } else {
      ASSERT_TRUE(Click(page, kQuit));
      DWORD code = 1;
      ASSERT_TRUE(run.WaitExit(&code));
      EXPECT_EQ(code, 0u);
    }
  }
  EXPECT_FALSE(DirectoryExists("C:\\Tovan"));
  ExpectSameMachine(before, Snapshot(), killed ? "after the next start" : "after Quit");
  ExpectNoJournal();
}

INSTANTIATE_TEST_SUITE_P(Wizard, BrowserPageEndTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Killed" : "Quit");
                         });

// Journals that the tests plant in the data folder, with the roots of an
// installation into kDir under their key: the four lines of an attack on the
// system folder and a user's file, a Plugins root that opens the drive, a
// backup in another folder, and a journal name that is a second name of a
// system file. None of it is done; the start names the journal in a message
// and ends, interactive or silent (1603), and leaves the journal and its key.
struct PlantedJournal {
  const char* name;
  bool link;       // Install.jnl is a hard link to a file outside
  bool silent;
  const char* lines;  // %1 the victim, %2 the system file, %3 the planted backup
};

class PlantedJournalTest : public KilledRunTest, public testing::WithParamInterface<PlantedJournal> {};

std::string Expand(std::string text, const std::string& victim, const std::string& system, const std::string& bak) {
  for (auto [mark, value] : {std::pair<std::string, std::string>{"%1", victim}, {"%2", system}, {"%3", bak}})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, value);
  return text;
}

TEST_P(PlantedJournalTest, ChangesNothingAndIsReported) {
  const PlantedJournal& c = GetParam();
  const std::string victimDir = "C:\\Victim\\", victim = victimDir + "report.doc";
  const std::string system = SystemDir() + "wsock32.dll", backup = victimDir + "bak1.tmp";
  ASSERT_TRUE(CreateDirectoryA(victimDir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  std::vector<uint8_t> user = {'u', 's', 'e', 'r'};
  ASSERT_TRUE(WriteWholeFile(victim, user));
  ASSERT_TRUE(WriteWholeFile(backup, {'e', 'v', 'i', 'l'}));
  CreateDirectoryA("C:\\Program Files\\Tovan", nullptr);
  CreateDirectoryA("C:\\Program Files\\Tovan\\Setup", nullptr);
  std::string text = Expand(c.lines, victim, system, backup);
  if (c.link) {
    ASSERT_TRUE(CreateHardLinkA(kJournalFile, system.c_str(), nullptr)) << GetLastError();
  } else {
    ASSERT_TRUE(WriteWholeFile(kJournalFile, std::vector<uint8_t>(text.begin(), text.end())));
  }
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Folder", 0, REG_SZ, (const BYTE*)kInstallDir, (DWORD)strlen(kInstallDir) + 1);
  RegSetValueExA(key, "Plugins", 0, REG_MULTI_SZ, (const BYTE*)"\0", 2);
  RegSetValueExA(key, "Shared", 0, REG_MULTI_SZ, (const BYTE*)"kdrs32.dll\0", 12);
  RegCloseKey(key);
  MachineState before = Snapshot();

  SetupRun run;
  const std::string log = TempDir() + "planted.log";
  ASSERT_TRUE(run.Start(DemoCopy(), c.silent ? "/S /LOG=\"" + log + "\"" : ""));
  DWORD code = 0;
  if (c.silent) {
    ASSERT_TRUE(run.WaitExit(&code, nullptr, 30000));
    EXPECT_EQ(code, 1603u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(log, &bytes));
    std::string logged(bytes.begin(), bytes.end());
    EXPECT_NE(logged.find("message 51"), std::string::npos) << logged;
    DeleteFileA(log.c_str());
  } else {
    std::string message;
    ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(run.pid(), &message); }, 30000)) << "no message";
    EXPECT_NE(Lower(message).find(Lower(kJournalFile)), std::string::npos) << message;
    ASSERT_TRUE(AnswerMessageBox(run.pid(), message, IDOK));
    std::vector<std::string> titles;
    ASSERT_TRUE(run.WaitExit(&code, &titles));
    EXPECT_TRUE(titles.empty()) << "the run went on: " << titles[0];
  }
  ExpectSameMachine(before, Snapshot(), "after the start");
  std::vector<uint8_t> now;
  EXPECT_TRUE(ReadWholeFile(victim, &now) && now == user);
  EXPECT_TRUE(HasJournalKey());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kJournalKey);
  DeleteFileA(kJournalFile);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, PlantedJournalTest,
    testing::Values(
        PlantedJournal{"FourLinesOfAnAttack", false, false,
                       "D C:\\Tovan\\Zephyron\\\r\nB %3|%2\r\nW %2\r\nN %1\r\nK \r\n"},
        PlantedJournal{"FourLinesSilent", false, true,
                       "D C:\\Tovan\\Zephyron\\\r\nB %3|%2\r\nW %2\r\nN %1\r\nK \r\n"},
        PlantedJournal{"PluginsRootOpensTheDrive", false, false,
                       "D C:\\Tovan\\Zephyron\\\r\nP C:\\\r\nN %1\r\n"},
        PlantedJournal{"BackupInAnotherFolder", false, false,
                       "D C:\\Tovan\\Zephyron\\\r\nB %3|C:\\Tovan\\Zephyron\\npsa32.exe\r\n"
                       "W C:\\Tovan\\Zephyron\\npsa32.exe\r\n"},
        PlantedJournal{"JournalIsALink", true, false, ""}),
    [](const testing::TestParamInfo<PlantedJournal>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The kill sweep

// A silent run of the killable build, killed after journal entry `at` or
// after log line `at` (a point past the last one lets it finish), then the
// next start, then an installation, then the uninstaller. Three machines are
// taken byte for byte (files with their contents, the product's registry
// keys, the restart's rename list): before the run, after the same run
// uninterrupted, after an uninstall. After the next start the machine is one
// of the first two, after the installation that follows the second, after
// the uninstall the third. A chosen subset runs with the suite;
// E2E_KILL_SWEEP=all runs every point (scripts/kill-sweep.sh).
struct SweepPoint {
  bool upgrade;
  bool logLine;  // after the at-th log line, not the at-th journal entry
  int at;
};

// Last points of the whole sweep: an uninterrupted first installation of
// the killable build (both browsers, /LOG=) writes 59 log lines, an upgrade
// 96, and each fewer journal entries than kLastEntry; a point past the end
// lets the run finish.
const int kLastEntry = 42, kLastLine = 100;

std::vector<SweepPoint> SweepPoints() {
  std::vector<SweepPoint> points;
  const char* all = getenv("E2E_KILL_SWEEP");
  if (all && std::string(all) == "all") {
    for (bool upgrade : {false, true}) {
      for (int at = 1; at <= kLastEntry; ++at) points.push_back({upgrade, false, at});
      for (int at = 1; at <= kLastLine; ++at) points.push_back({upgrade, true, at});
    }
  } else {
    points = {{false, false, 1}, {false, false, 9}, {true, false, 3}, {true, false, 33},
              {false, true, 40}, {true, true, 60}};
  }
  return points;
}

// The restart's rename list, raw.
std::vector<BYTE> PendingRenames() {
  std::vector<BYTE> bytes;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return bytes;
  DWORD size = 0;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    bytes.resize(size);
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
      bytes.clear();
  }
  RegCloseKey(key);
  return bytes;
}

bool SetPendingRenames(const std::vector<BYTE>& bytes) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  LONG r = bytes.empty() ? RegDeleteValueA(key, "PendingFileRenameOperations")
                         : RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ, bytes.data(),
                                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

class KillSweepTest : public KilledRunTest, public testing::WithParamInterface<SweepPoint> {
 protected:
  void RunSilent(const std::string& exe, DWORD* code) {
    ++runs_;
    SetupRun run;
    // /D= takes the rest of the line.
    ASSERT_TRUE(run.Start(exe, "/S /BROWSERS=navigator,explorer /LOG=\"" + workDir_ + "run " + std::to_string(runs_) +
                                   ".log\" /D=" + std::string(kDir)));
    ASSERT_TRUE(run.WaitExit(code, nullptr, 60000));
    for (const std::string& f : NewTempFiles()) DeleteFileA((TempDir() + f).c_str());
  }
  void InstallWith(const std::string& exe) {
    DWORD code = 99;
    RunSilent(exe, &code);
    if (HasFatalFailure()) return;
    ASSERT_EQ(code, 0u);
  }
  // The uninstaller, silent, and the end of its removal copy.
  void Uninstall() {
    Process run;
    ASSERT_TRUE(run.Start(std::string(kInstallDir) + "NpU32.exe", "/S", TempDir() + "sweep-uninstall.out.txt"));
    DWORD code = 99;
    ASSERT_TRUE(run.WaitExit(&code, 60000));
    EXPECT_EQ(code, 0u);
    // The removal copy removes the install folder's parent last.
    EXPECT_TRUE(PollUntil([] { return !DirectoryExists("C:\\Tovan"); }, 20000)) << "C:\\Tovan stays after the removal";
    DeleteFileA((TempDir() + "sweep-uninstall.out.txt").c_str());
  }
  // What an uninstall leaves by design: the shared runtime in the system
  // folder, the removal copy and its entry in the restart's rename list.
  bool LeftByUninstall(const std::string& key) const {
    const std::string runtime = Lower(SystemDir() + "kdrs32.dll"), temp = Lower(TempDir());
    return key == runtime || key.compare(0, temp.size() + 3, temp + "npu") == 0 ||
           key == Lower(std::string("hklm\\") + kSessionManager + "|pendingfilerenameoperations");
  }
  // Takes back what an uninstall leaves by design, so that the machine is
  // the one before the first installation again, byte for byte.
  void TakeBackWhatTheUninstallLeft(const std::vector<BYTE>& renames) {
    DeleteFileA((SystemDir() + "kdrs32.dll").c_str());
    EXPECT_TRUE(PollUntil(
        [&] {
          bool clean = true;
          for (const std::string& f : NewTempFiles())
            if (_strnicmp(f.c_str(), "npu", 3) == 0) clean &= DeleteFileA((TempDir() + f).c_str()) != 0;
          return clean;
        },
        20000));
    EXPECT_TRUE(SetPendingRenames(renames));
  }

  std::string Killable() {
    std::string stub = Win32BuildDir() + "shell\\setup_kill_seam.exe";
    EXPECT_TRUE(FileExists(stub)) << stub;
    return BuildVariant("killable", DemoEntries(), 1, stub);
  }

  int runs_ = 0;
};

TEST_P(KillSweepTest, EveryKillEndsInOneOfTwoMachines) {
  const SweepPoint& p = GetParam();
  PlaceBothBrowsers();
  const std::string killable = Killable();
  ASSERT_FALSE(killable.empty());
  const std::vector<BYTE> renamesBefore = PendingRenames();
  const MachineState beforeAll = WithoutTimes(Snapshot());
  if (p.upgrade) InstallWith(DemoCopy());
  if (HasFatalFailure()) return;
  const MachineState before = WithoutTimes(Snapshot());
  // The same run uninterrupted, then back to the machine before it.
  InstallWith(killable);
  if (HasFatalFailure()) return;
  const MachineState after = WithoutTimes(Snapshot());
  {
    std::vector<uint8_t> log;
    if (ReadWholeFile(workDir_ + "run " + std::to_string(runs_) + ".log", &log))
      NoteTiming("the uninterrupted run wrote " + std::to_string(std::count(log.begin(), log.end(), '\n')) +
                 " log lines");
  }
  Uninstall();
  if (HasFatalFailure()) return;
  ExpectSameMachine(beforeAll, WithoutTimes(Snapshot()), "after the uninterrupted run's uninstall",
                    [&](const std::string& key) { return LeftByUninstall(key); });
  TakeBackWhatTheUninstallLeft(renamesBefore);
  ExpectSameMachine(beforeAll, WithoutTimes(Snapshot()), "once the uninstall's leftovers are taken back");
  if (p.upgrade) InstallWith(DemoCopy());
  if (HasFatalFailure()) return;
  ExpectSameMachine(before, WithoutTimes(Snapshot()), "before the killed run");
  if (HasFailure()) return;

  ArmKill((p.logLine ? "L" : "") + std::to_string(p.at));
  DWORD code = 99;
  RunSilent(killable, &code);
  SetEnvironmentVariableA("SETUP_KILL_AFTER", nullptr);
  if (HasFatalFailure()) return;
  const bool killed = code == 9;
  printf("  %s, %s %d: %s\n", p.upgrade ? "upgrade" : "first installation", p.logLine ? "log line" : "journal entry",
         p.at, killed ? "killed" : "not reached, the run finished");
  if (killed) {
    StartAndQuit();
    if (HasFatalFailure()) return;
  } else {
    EXPECT_EQ(code, 0u);
  }
  const MachineState recovered = WithoutTimes(Snapshot());
  std::vector<std::string> fromBefore = Differences(before, recovered), fromAfter = Differences(after, recovered);
  EXPECT_TRUE(fromBefore.empty() || fromAfter.empty())
      << "after the next start the machine is neither as before the run nor as after it uninterrupted;"
      << " differences from after:" << JoinLines(fromAfter) << "\n  from before:" << JoinLines(fromBefore, 8);
  ExpectNoJournal();
  InstallWith(killable);
  if (HasFatalFailure()) return;
  ExpectSameMachine(after, WithoutTimes(Snapshot()), "after the installation that followed");
  Uninstall();
  if (HasFatalFailure()) return;
  ExpectSameMachine(beforeAll, WithoutTimes(Snapshot()), "after the removal",
                    [&](const std::string& key) { return LeftByUninstall(key); });
}

INSTANTIATE_TEST_SUITE_P(Sweep, KillSweepTest, testing::ValuesIn(SweepPoints()),
                         [](const testing::TestParamInfo<SweepPoint>& info) {
                           return std::string(info.param.upgrade ? "Upgrade" : "First") +
                                  (info.param.logLine ? "AtLine" : "At") + std::to_string(info.param.at);
                         });

}  // namespace
}  // namespace e2e
