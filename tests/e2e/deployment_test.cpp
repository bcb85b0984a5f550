// Unattended deployment: a silent run against the wizard's installation, the
// switches that choose the directory and the browsers, every failure with its
// exit code, its log line and the machine as before, a replacement left for
// the restart, a bad command line, one run at a time, no Program Manager, and
// the log of an interactive run.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <regex>

#include "install_harness.h"
#include "run_support.h"

namespace e2e {
namespace {

// Blanks inside: /D= takes the rest of the line.
const char kDir[] = "C:\\Program Files\\Tovan Zephyron";

struct RunResult {
  DWORD code = 0;
  std::vector<std::string> shown;  // windows of the process seen visible
};

class DeploymentTest : public InstallScenario {
 protected:
  std::string LogPath() const { return workDir_ + "setup log.txt"; }
  std::string LogSwitch() const { return "/LOG=\"" + LogPath() + "\""; }

  // Starts the program with args and waits for its end, looking at every
  // window of the process all the while.
  void RunToEnd(const std::string& args, RunResult* out, const std::string& exe = "") {
    SetupRun run;
    ASSERT_TRUE(run.Start(exe.empty() ? DemoCopy() : exe, args));
    PollUntil(
        [&] {
          for (HWND w : TopLevelWindows(run.pid(), true)) {
            char cls[64] = "";
            GetClassNameA(w, cls, sizeof cls);
            std::string seen = std::string(cls) + " \"" + Text(w) + "\"";
            if (std::find(out->shown.begin(), out->shown.end(), seen) == out->shown.end()) out->shown.push_back(seen);
          }
          return !run.process().Running();
        },
        120000);
    ASSERT_TRUE(run.WaitExit(&out->code));
  }

  // A silent run: no window ever shows.
  void RunSilently(const std::string& args, DWORD* code, const std::string& exe = "") {
    RunResult r;
    RunToEnd("/S " + LogSwitch() + (args.empty() ? "" : " " + args), &r, exe);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(r.shown.empty()) << "a silent run showed " << JoinLines(r.shown);
    *code = r.code;
  }

  // The events of the log, without their process ids and times; every line
  // must carry both.
  std::vector<std::string> LogEvents() { return LogEventsOf(LogPath()); }

  // The first event that starts with start and holds part; "" when none does.
  std::string FindEvent(const std::string& start, const std::string& part = "") {
    for (const std::string& e : LogEvents())
      if (e.compare(0, start.size(), start) == 0 && e.find(part) != std::string::npos) return e;
    return "";
  }

  void ExpectLogged(const std::string& start, const std::string& part = "") {
    EXPECT_NE(FindEvent(start, part), "") << "no event \"" << start << "..." << part << "\" in the log:"
                                          << JoinLines(LogEvents(), 80);
  }

  // The run failed with 1603, named its cause in the log and left the
  // machine as it was.
  void ExpectFailure(DWORD code, const std::string& cause, const MachineState& before) {
    EXPECT_EQ(code, 1603u);
    ExpectLogged(cause);
    EXPECT_EQ(LogEvents().empty() ? "" : LogEvents().back(), "result: failed, exit code 1603");
    ExpectSameMachine(before, Snapshot(), "after the failed silent run");
    ExpectNoLeftovers({SystemDir()});
  }
};

// ---------------------------------------------------------------------------
// The silent installation is the wizard's

// What an installation added or changed, with the times of files left out
// (two installations write at different times) and links by what they
// point at (a link also records the times of its target).
std::map<std::string, std::string> Installed(const MachineState& before, const MachineState& after) {
  static const std::regex time(", time [0-9]+");
  std::map<std::string, std::string> changes;
  for (const auto& [key, value] : after.files) {
    std::string now = std::regex_replace(value, time, "");
    auto old = before.files.find(key);
    if (old != before.files.end() && std::regex_replace(old->second, time, "") == now) continue;
    changes[key] = key.size() > 4 && key.compare(key.size() - 4, 4, ".lnk") == 0 ? "a link" : now;
  }
  for (const auto& [key, value] : after.registry) {
    auto old = before.registry.find(key);
    if (old == before.registry.end() || old->second != value) changes[key] = value;
  }
  for (const auto& [key, value] : before.files)
    if (!after.files.count(key)) changes[key] = "removed";
  for (const auto& [key, value] : before.registry)
    if (!after.registry.count(key)) changes[key] = "removed";
  return changes;
}

HKEY RootOf(const std::string& key, std::string* rest) {
  size_t slash = key.find('\\');
  *rest = key.substr(slash + 1);
  return key.compare(0, slash, "hklm") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Takes away what an installation added, deepest first, so that the next
// one starts on the same machine.
void TakeAway(const MachineState& before, const MachineState& after) {
  std::vector<std::string> dirs, keys;
  for (const auto& [path, value] : after.files) {
    if (before.files.count(path)) continue;
    if (value == "directory") dirs.push_back(path);
    else EXPECT_TRUE(DeleteFileA(path.c_str())) << path << ": " << LastErrorText();
  }
  for (const auto& [entry, value] : after.registry) {
    if (before.registry.count(entry)) continue;
    size_t bar = entry.find('|');
    if (bar == std::string::npos) {
      keys.push_back(entry);
      continue;
    }
    std::string sub;
    HKEY root = RootOf(entry.substr(0, bar), &sub);
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(root, sub.c_str(), 0, KEY_SET_VALUE, &k), ERROR_SUCCESS) << entry;
    RegDeleteValueA(k, entry.substr(bar + 1).c_str());
    RegCloseKey(k);
  }
  auto longestFirst = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
  std::sort(dirs.begin(), dirs.end(), longestFirst);
  std::sort(keys.begin(), keys.end(), longestFirst);
  for (const std::string& d : dirs) EXPECT_TRUE(RemoveDirectoryA(d.c_str())) << d << ": " << LastErrorText();
  for (const std::string& k : keys) {
    std::string sub;
    HKEY root = RootOf(k, &sub);
    EXPECT_EQ(RegDeleteKeyA(root, sub.c_str()), ERROR_SUCCESS) << k;
  }
}

// The group's links, named below their Programs folder.
std::vector<std::string> LinkTexts(bool allUsers) {
  std::vector<std::string> texts;
  for (const ShellLink& l : GroupLinks("Zephyron!", allUsers))
    texts.push_back(Lower(l.path.substr(ProgramsMenuDir(allUsers).size())) + " -> " + l.target + " in " +
                    l.workingDir + " with " + l.arguments);
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST_F(DeploymentTest, SilentInstallationEqualsTheWizardsFileByFileAndValueByValue) {
  PlaceBothBrowsers();
  MachineState fresh = Snapshot();
  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code);
  if (HasFatalFailure()) return;
  ASSERT_EQ(code, 0u) << JoinLines(LogEvents(), 80);
  MachineState silent = Snapshot();
  std::map<std::string, std::string> bySilentRun = Installed(fresh, silent);
  // The silent run's items are links of the all-users menu, the wizard's
  // Program Manager's in the user's: the same items, in another folder.
  std::vector<std::string> silentLinks = LinkTexts(true);
  EXPECT_EQ(silentLinks.size(), 1u) << "the uninstaller's item (the demo has no read-me)";
  EXPECT_TRUE(LinkTexts(false).empty());
  ExpectLogged("result: installed, exit code 0");

  TakeAway(fresh, silent);
  ExpectSameMachine(fresh, Snapshot(), "with the silent installation taken away");
  Choices choices;
  choices.installDir = kDir;
  InstallThrough(choices);
  if (HasFatalFailure()) return;
  std::map<std::string, std::string> byWizard = Installed(fresh, Snapshot());
  const std::string startMenu = Lower(std::string("hklm\\") + kMachineKey + "|StartMenu");
  EXPECT_EQ(bySilentRun[startMenu].find("links") != std::string::npos, true) << bySilentRun[startMenu];
  EXPECT_EQ(byWizard[startMenu].find("progman") != std::string::npos, true) << byWizard[startMenu];
  bySilentRun.erase(startMenu);
  byWizard.erase(startMenu);
  auto belowPrograms = [](std::map<std::string, std::string> changes, bool allUsers) {
    const std::string programs = Lower(ProgramsMenuDir(allUsers));
    std::map<std::string, std::string> named;
    for (auto& [key, value] : changes)
      named[key.compare(0, programs.size(), programs) == 0 ? "<programs>\\" + key.substr(programs.size()) : key] =
          value;
    return named;
  };
  bySilentRun = belowPrograms(bySilentRun, true);
  byWizard = belowPrograms(byWizard, false);

  std::vector<std::string> differences;
  for (const auto& [key, value] : bySilentRun) {
    auto other = byWizard.find(key);
    if (other == byWizard.end()) differences.push_back("only the silent run: " + key + " (" + value + ")");
    else if (other->second != value) differences.push_back(key + ": silent " + value + ", wizard " + other->second);
  }
  for (const auto& [key, value] : byWizard)
    if (!bySilentRun.count(key)) differences.push_back("only the wizard: " + key + " (" + value + ")");
  EXPECT_TRUE(differences.empty()) << JoinLines(differences);
  EXPECT_EQ(LinkTexts(false), silentLinks);
  EXPECT_GT(bySilentRun.size(), 25u) << "files, folders, values and the link of the installation";
  EXPECT_TRUE(SameContent(std::string(kDir) + "\\npsa32.exe", DemoSource("npsa32.exe")));
}

// ---------------------------------------------------------------------------
// The browsers from the command line

struct BrowsersCase {
  const char* name;
  const char* list;
  bool navigator, explorer;  // which get the plug-in
};

class BrowsersSwitchTest : public DeploymentTest, public testing::WithParamInterface<BrowsersCase> {};

TEST_P(BrowsersSwitchTest, PlugInGoesWhereTheListSays) {
  const BrowsersCase& c = GetParam();
  PlaceBothBrowsers();
  DWORD code = 1;
  RunSilently(std::string("/BROWSERS=") + c.list + " /D=" + kDir, &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 0u) << JoinLines(LogEvents(), 80);
  EXPECT_EQ(FileExists(navigator_.plugins + "npkdr32.dll"), c.navigator);
  EXPECT_EQ(FileExists(explorer_.plugins + "npkdr32.dll"), c.explorer);
  EXPECT_TRUE(SameContent(std::string(kDir) + "\\npsa32.exe", DemoSource("npsa32.exe")));
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  // A browser left out is not checked either.
  EXPECT_EQ(FindEvent("check browser: " + navigator_.exe) != "", c.navigator);
}

INSTANTIATE_TEST_SUITE_P(Deployment, BrowsersSwitchTest,
                         testing::Values(BrowsersCase{"Explorer", "explorer", false, true},
                                         BrowsersCase{"None", "none", false, false},
                                         BrowsersCase{"Both", "Navigator,Explorer", true, true}),
                         [](const testing::TestParamInfo<BrowsersCase>& info) { return std::string(info.param.name); });

TEST_F(DeploymentTest, BrowserThatDiscoveryDidNotAcceptFailsTheRun) {
  // Explorer only: Navigator is nowhere on this machine.
  ASSERT_TRUE(PlaceBrowser("explorer-4.70", "C:\\Browsers\\Explorer", "iexplore.exe", &explorer_));
  MachineState before = Snapshot();
  DWORD code = 1;
  RunSilently(std::string("/BROWSERS=navigator,explorer /D=") + kDir, &code);
  if (HasFatalFailure()) return;
  ExpectFailure(code, "a browser named in /BROWSERS= was not found or not accepted: navigator", before);
  EXPECT_EQ(FindEvent("check"), "") << "nothing is checked before the browsers are settled";
}

// A browser that the registry still names but whose program is gone is
// logged as not found, with the system's reason; one left out does not
// matter.
TEST_F(DeploymentTest, BrowserWhoseProgramIsGoneIsLoggedAsNotFound) {
  PlaceBothBrowsers();
  ASSERT_TRUE(DeleteFileA(navigator_.exe.c_str())) << navigator_.exe << ": " << LastErrorText();
  DWORD code = 1;
  RunSilently(std::string("/BROWSERS=explorer /D=") + kDir, &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 0u) << JoinLines(LogEvents(), 80);
  ExpectLogged("discovery: ", ", not found (system error 2)");
  EXPECT_EQ(FindEvent("discovery: ", "file version 0.0"), "");
}

// ---------------------------------------------------------------------------
// Failures: 1603, the cause in the log, the machine as before

TEST_F(DeploymentTest, DirectoryOfTheWrongFormFails) {
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  DWORD code = 1;
  RunSilently("/D=Tovan Zephyron", &code);
  if (HasFatalFailure()) return;
  ExpectFailure(code, "message 38: Invalid directory! [OK]", before);
}

TEST_F(DeploymentTest, NotEnoughSpaceOnASmallDriveFails) {
  PlaceBothBrowsers();
  std::string drive = MountSmallDrive('x', 160);
  ASSERT_FALSE(drive.empty());
  roots_.push_back(drive);
  MachineState before = Snapshot();
  DWORD code = 1;
  RunSilently("/D=" + drive + "Zephyron", &code);
  if (HasFatalFailure()) return;
  ExpectFailure(code, "message 42: There is not enough disk space in the target directory.", before);
  ExpectLogged("message 42:", "[Abort]");
  ExpectLogged("check space: ", " KB free, ");
}

TEST_F(DeploymentTest, ProgramFileInUseFailsAndRollsBack) {
  PlaceBothBrowsers();
  const std::string held = std::string(kDir) + "\\npsa32.exe";
  ASSERT_TRUE(MakeDirectories(kDir));
  const char old[] = "the player of an earlier installation, held open by its user";
  ASSERT_TRUE(WriteWholeFile(held, std::vector<uint8_t>(old, old + sizeof old)));
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, FILE_SHARE_READ));
  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code);
  if (HasFatalFailure()) return;
  holder.Release();
  ExpectFailure(code, "message 36: " + held + ": Cannot remove this file because it is write protected. [Abort]",
                before);
}

TEST_F(DeploymentTest, WriteErrorFailsAndRollsBack) {
  PlaceBothBrowsers();
  // An old plug-in in Explorer's Plugins folder that another program holds
  // open for itself alone: the extraction cannot even see it, so creating it
  // is a write error. Navigator's plug-in is written first and must be taken
  // back, and the install directory that the directory check created must
  // go as well.
  const std::string held = explorer_.plugins + "npkdr32.dll";
  const char old[] = "an old plug-in, held open by its browser";
  ASSERT_TRUE(WriteWholeFile(held, std::vector<uint8_t>(old, old + sizeof old)));
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, 0));
  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code);
  if (HasFatalFailure()) return;
  holder.Release();
  ExpectFailure(code, "message 35: " + held + ": write error! [Cancel]", before);
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll")) << "the plug-in written before is taken back";
  EXPECT_FALSE(FileExists(kDir));
}

TEST_F(DeploymentTest, BrowserChecksFailTheRunInTheirOrder) {
  struct Case {
    const char* what;
    const char* navigatorVariant;
    bool explorerPlugins;
    std::string cause;
  } cases[] = {
      {"16-bit Navigator", "navigator-16bit", true,
       "message 68: The 32 bit version of Zephyron! doesn't work with a 16 bit version of Netscape Navigator."},
      {"Explorer without Plugins", "navigator-3.0", false,
       "message 77: Cannot find the Plugins directory in the directory of Microsoft Internet Explorer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PlaceBrowser(c.navigatorVariant, "C:\\Browsers\\Navigator\\Program", "netscape.exe", &navigator_));
    ASSERT_TRUE(PlaceBrowser("explorer-4.70", "C:\\Browsers\\Explorer", "iexplore.exe", &explorer_));
    if (!c.explorerPlugins) {
      ASSERT_TRUE(RemoveDirectoryA(explorer_.plugins.c_str())) << LastErrorText();
    }
    DeleteFileA(LogPath().c_str());
    MachineState before = Snapshot();
    DWORD code = 1;
    RunSilently(std::string("/D=") + kDir, &code);
    if (HasFatalFailure()) return;
    // The directory that the directory check created goes again.
    ExpectFailure(code, c.cause, before);
    ExpectLogged("message 49: ", "[Yes]");
  }
}

TEST_F(DeploymentTest, DamagedSetupFileFailsBeforeAnyCheck) {
  // Cut inside the directory: the run ends where the wizard would show
  // message 44 and end with -1.
  std::vector<uint8_t> cut(demo_.begin(), demo_.begin() + layout_.directoryOffset + 10);
  const std::string damaged = WriteSetup(cut, "damaged.exe");
  MachineState before = Snapshot();
  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code, damaged);
  if (HasFatalFailure()) return;
  ExpectFailure(code, "message 44: " + damaged + " is damaged or incomplete.", before);
  EXPECT_EQ(FindEvent("check"), "");
}

TEST_F(DeploymentTest, LogThatCannotBeWrittenFailsTheRun) {
  MachineState before = Snapshot();
  RunResult r;
  const std::string log = workDir_ + "no such folder\\setup.log";
  RunToEnd("/S /LOG=\"" + log + "\" /D=" + kDir, &r);
  if (HasFatalFailure()) return;
  EXPECT_EQ(r.code, 1603u);
  EXPECT_TRUE(r.shown.empty()) << JoinLines(r.shown);
  // Without /S a box says so, with the system's reason.
  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy(), "/LOG=\"" + log + "\""));
  std::string text;
  ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(run.pid(), &text) != nullptr; }, kTimeoutMs));
  EXPECT_EQ(text, "The log file " + log + " (system error 3) cannot be opened for writing. Nothing has been changed.");
  ASSERT_TRUE(AnswerMessageBox(run.pid(), text, IDOK));
  DWORD code = 0;
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 1603u);
  ExpectSameMachine(before, Snapshot(), "after the runs without their log");
}

// ---------------------------------------------------------------------------
// A replacement for the next restart: 3010

TEST_F(DeploymentTest, OldSharedComponentInUseGivesTheRestartCode) {
  PlaceBothBrowsers();
  const std::string component = SystemDir() + "kdrs32.dll", tilde = SystemDir() + "kdrs32.~ll";
  PlaceOldSharedComponent();
  if (HasFatalFailure()) return;
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(component, FILE_SHARE_READ));
  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 3010u);
  EXPECT_TRUE(SameContent(tilde, DemoSource("kdrs32.dll"))) << "its successor waits beside it";
  EXPECT_TRUE(SameContent(std::string(kDir) + "\\npsa32.exe", DemoSource("npsa32.exe")));
  ExpectLogged("result: installed, restart needed, exit code 3010");
}

// ---------------------------------------------------------------------------
// The command line

TEST_F(DeploymentTest, BadSwitchGives1639AndAUsageBoxOnlyWithoutS) {
  MachineState before = Snapshot();
  DWORD code = 1;
  RunSilently("/DIR=C:\\Elsewhere", &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 1639u);
  ExpectLogged("message 50: Usage: setup ");
  ExpectLogged("result: not run, exit code 1639");

  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy(), "/X"));
  std::string text;
  ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(run.pid(), &text) != nullptr; }, kTimeoutMs))
      << "no usage box";
  EXPECT_EQ(text.compare(0, 13, "Usage: setup "), 0) << text;
  ASSERT_TRUE(AnswerMessageBox(run.pid(), text, IDOK));
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 1639u);
  ExpectSameMachine(before, Snapshot(), "after the refused command lines");
}

TEST_F(DeploymentTest, SecondRunWhileOneRunsGives1618) {
  SetupRun first;
  HWND welcome = nullptr;
  ASSERT_TRUE(first.Start(DemoCopy()));
  ASSERT_TRUE(first.WaitPage(kWelcome, &welcome, nullptr, 15000));
  // A copy of its own: the first run holds its file.
  const std::string second = WriteSetup(demo_, "second.exe");
  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code, second);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 1618u);
  ExpectLogged("another run is in progress");
  ExpectLogged("result: not run, exit code 1618");
  // With arguments but without /S as well: no window, no box, the code.
  RunResult interactive;
  RunToEnd(std::string("/D=") + kDir, &interactive, second);
  EXPECT_EQ(interactive.code, 1618u);
  EXPECT_TRUE(interactive.shown.empty()) << JoinLines(interactive.shown);
  EXPECT_FALSE(FileExists(kDir));
  ASSERT_TRUE(Click(welcome, kQuit));
  ASSERT_TRUE(first.WaitExit(&code));
  EXPECT_EQ(code, 0u) << "without arguments Quit still ends with 0";
}

// ---------------------------------------------------------------------------
// The command line as administrators and their tools write it

// A value far beyond the path buffers is refused before anything is copied:
// no crash, no window, the usage exit code.
TEST_F(DeploymentTest, OverlongLogValueGives1639WithoutACrash) {
  MachineState before = Snapshot();
  for (size_t length : {300u, 5000u}) {
    SCOPED_TRACE(length);
    RunResult r;
    RunToEnd("/S /LOG=C:\\" + std::string(length, 'a'), &r);
    if (HasFatalFailure()) return;
    EXPECT_EQ(r.code, 1639u);
    EXPECT_TRUE(r.shown.empty()) << JoinLines(r.shown);
  }
  ExpectSameMachine(before, Snapshot(), "after the refused command lines");
}

// Quotes around the whole switch (what "start /wait" passes on) or around
// the value: the same log. Two runs share it, each line with its process id.
TEST_F(DeploymentTest, BothQuotingsOfTheLogGiveOneSharedLog) {
  const std::string path = workDir_ + "a b.log";
  for (const std::string& log : {"\"/LOG=" + path + "\"", "/LOG=\"" + path + "\""}) {
    RunResult r;
    RunToEnd("/S " + log + " /?", &r);
    if (HasFatalFailure()) return;
    EXPECT_EQ(r.code, 0u) << log;
    EXPECT_TRUE(r.shown.empty()) << JoinLines(r.shown);
  }
  std::vector<LogEvent> events = ReadLogEvents(path);
  std::vector<uint32_t> pids;
  std::vector<std::string> texts;
  for (const LogEvent& e : events) {
    if (pids.empty() || pids.back() != e.pid) pids.push_back(e.pid);
    texts.push_back(e.text);
  }
  ASSERT_EQ(pids.size(), 2u) << "one block of lines per run:" << JoinLines(texts);
  EXPECT_NE(pids[0], pids[1]);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "result: usage shown, exit code 0"), 2) << JoinLines(texts);
}

// /D= takes the rest of the line: a switch behind it would be part of the
// folder. Refused at once, without a window, and logged.
TEST_F(DeploymentTest, SwitchBehindTheDirectoryGives1639AtOnce) {
  MachineState before = Snapshot();
  RunResult r;
  DWORD start = GetTickCount();
  RunToEnd("/D=C:\\Apps\\Zeph /S " + LogSwitch(), &r);
  if (HasFatalFailure()) return;
  EXPECT_EQ(r.code, 1639u);
  EXPECT_LT(GetTickCount() - start, 20000u);
  EXPECT_TRUE(r.shown.empty()) << JoinLines(r.shown);
  ExpectLogged("message 50: Usage: setup ");
  ExpectLogged("result: not run, exit code 1639");
  ExpectSameMachine(before, Snapshot(), "after the refused command line");
}

// /? : the usage on the standard output that the caller handed on and on the
// log, a box only without /S, exit code 0.
TEST_F(DeploymentTest, UsageGoesToStandardOutputAndTheLogWithExitCode0) {
  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy(), "/S /? " + LogSwitch()));
  DWORD code = 1;
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 0u);
  const std::string out = run.process().Stdout();
  EXPECT_EQ(out.compare(0, 13, "Usage: setup "), 0) << out;
  for (const char* part : {"/S", "/LOG=", "/BROWSERS=", "/NORESTART", "/?", "/D=", "double quotes"})
    EXPECT_NE(out.find(part), std::string::npos) << part << " is missing from the usage:\n" << out;
  ExpectLogged("message 50: Usage: setup ", "/NORESTART");
  ExpectLogged("result: usage shown, exit code 0");

  SetupRun interactive;
  ASSERT_TRUE(interactive.Start(DemoCopy(), "/?"));
  std::string text;
  ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(interactive.pid(), &text) != nullptr; }, kTimeoutMs));
  EXPECT_EQ(text.compare(0, 13, "Usage: setup "), 0) << text;
  ASSERT_TRUE(AnswerMessageBox(interactive.pid(), text, IDOK));
  ASSERT_TRUE(interactive.WaitExit(&code));
  EXPECT_EQ(code, 0u);
}

// /NORESTART changes nothing; a last /D= quoted as a whole (as PowerShell
// passes one with blanks) loses its quotes. A program that holds the global
// mutex of earlier builds blocks no run.
TEST_F(DeploymentTest, NoRestartAndAQuotedDirectoryInstallBesideTheOldMutex) {
  HANDLE old = CreateMutexA(nullptr, TRUE, "Global\\TovanZephyronSetupRun");
  ASSERT_NE(old, nullptr);
  DWORD code = 1;
  RunSilently(std::string("/BROWSERS=none /NORESTART \"/D=") + kDir + "\"", &code);
  ReleaseMutex(old);
  CloseHandle(old);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 0u) << JoinLines(LogEvents(), 80);
  EXPECT_TRUE(SameContent(std::string(kDir) + "\\npsa32.exe", DemoSource("npsa32.exe")));
  ExpectLogged("result: installed, exit code 0");
  EXPECT_FALSE(FileExists(DataFolder())) << "the data folder that the run made goes with its lock";
}

// The lock lives in a folder that only administrators may change: a file
// (or link) in its place is not trusted. The log, opened first, says so.
TEST_F(DeploymentTest, DataFolderThatCannotBeTrustedFailsTheRun) {
  const std::string folder = DataFolder(), parent = folder.substr(0, folder.rfind('\\'));
  ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr)) << parent << ": " << LastErrorText();
  const char planted[] = "not a folder";
  ASSERT_TRUE(WriteWholeFile(folder, std::vector<uint8_t>(planted, planted + sizeof planted)));
  MachineState before = Snapshot();
  DWORD code = 1;
  RunSilently(std::string("/BROWSERS=none /D=") + kDir, &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 1603u);
  ExpectLogged("message 47: The folder " + folder + " can be changed by users other than the administrators");
  ExpectLogged("result: failed, exit code 1603");
  ExpectSameMachine(before, Snapshot(), "after the refused data folder");
  DeleteFileA(folder.c_str());
  RemoveDirectoryA(parent.c_str());
}

// The program's path and command line reach the UTF-8 log as they are, also
// from a folder that the ANSI code page cannot name.
TEST_F(DeploymentTest, LogNamesTheProgramByItsWidePath) {
  const std::wstring folder = L"C:\\\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring exe = folder + L"\\setup.exe";
  const std::string copy = DemoCopy(), logPath = LogPath();
  std::wstring source(copy.begin(), copy.end());
  ASSERT_TRUE(CopyFileW(source.c_str(), exe.c_str(), FALSE));
  std::wstring log(logPath.begin(), logPath.end());
  std::wstring line = L"\"" + exe + L"\" /S /? \"/LOG=" + log + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << LastErrorText();
  CloseHandle(pi.hThread);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  const std::string utf8 = "C:\\\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8\\setup.exe";
  ExpectLogged("start: " + utf8 + ", command line: \"" + utf8 + "\" /S /?");
  DeleteFileW(exe.c_str());
  RemoveDirectoryW(folder.c_str());
}

// ---------------------------------------------------------------------------
// No Program Manager: the installation stands, with its Start Menu items

TEST_F(DeploymentTest, WithoutProgramManagerTheSilentInstallationHasItsLinks) {
  PlaceBothBrowsers();
  // Without a display the desktop process serves no Program Manager
  // conversation, as for a deployment that runs as SYSTEM. The desktop
  // process of this prefix starts again with the null driver.
  HKEY drivers;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Drivers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &drivers, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(drivers, "Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>("null"), 5);
  RegCloseKey(drivers);
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(all, &entry); more; more = Process32Next(all, &entry)) {
    if (_stricmp(entry.szExeFile, "explorer.exe") != 0) continue;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!p) continue;
    TerminateProcess(p, 0);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
  CloseHandle(all);

  DWORD code = 1;
  RunSilently(std::string("/D=") + kDir, &code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(code, 0u) << JoinLines(LogEvents(), 80);
  // A silent run never asks Program Manager: its items are links.
  EXPECT_EQ(FindEvent("Program Manager"), "");
  EXPECT_EQ(GroupLinks("Zephyron!", true).size(), 1u);
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_TRUE(SameContent(std::string(kDir) + "\\npsa32.exe", DemoSource("npsa32.exe")));
}

// ---------------------------------------------------------------------------
// The wizard with switches: presets, its log, its exit codes

TEST_F(DeploymentTest, InteractiveRunIsPresetAndLogsTheSameKindsOfLines) {
  PlaceBothBrowsers();
  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy(), LogSwitch() + " /BROWSERS=explorer /D=" + kDir));
  HWND welcome = nullptr, directory = nullptr, browsers = nullptr;
  ASSERT_TRUE(run.WaitPage(kWelcome, &welcome, nullptr, 15000));
  ASSERT_TRUE(Click(welcome, kNext));
  ASSERT_TRUE(run.WaitPage(kDirectory, &directory, welcome));
  EXPECT_EQ(ItemText(directory, 101), kDir) << "/D= presets the directory page";
  ASSERT_TRUE(Click(directory, kNext));
  std::string text;
  ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(run.pid(), &text) != nullptr; }, kTimeoutMs));
  ASSERT_NE(text.find("does not exist"), std::string::npos) << text;
  ASSERT_TRUE(AnswerMessageBox(run.pid(), text, IDYES));
  ASSERT_TRUE(run.WaitPage(kBrowsers, &browsers, directory));
  EXPECT_FALSE(IsChecked(Item(browsers, 103))) << "/BROWSERS= presets the browser page";
  EXPECT_TRUE(IsChecked(Item(browsers, 113)));
  InstallOutcome outcome;
  Install(&run, browsers, &outcome);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.succeeded);
  Leave(&run, outcome);
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll"));
  EXPECT_TRUE(FileExists(explorer_.plugins + "npkdr32.dll"));

  for (const char* kind : {"start: ", "discovery: ", "check directory: ", "check space: ", "check browser: ",
                           "Program Manager: ", "registry key ", "registry value ", "result: installed, exit code 0"})
    ExpectLogged(kind);
  ExpectLogged("start: ", "/BROWSERS=explorer /D=" + std::string(kDir));
  ExpectLogged("message 49: The directory " + std::string(kDir) + " does not exist.", "[Yes]");
  ExpectLogged("registry value CurDir = \"" + std::string(kDir) + "\"");
  ExpectLogged("check browser: " + explorer_.dir + "\\Plugins passed");
}

TEST_F(DeploymentTest, QuitWithArgumentsGives1602) {
  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy(), LogSwitch()));
  HWND welcome = nullptr;
  ASSERT_TRUE(run.WaitPage(kWelcome, &welcome, nullptr, 15000));
  ASSERT_TRUE(Click(welcome, kQuit));
  DWORD code = 0;
  ASSERT_TRUE(run.WaitExit(&code));
  EXPECT_EQ(code, 1602u);
  ExpectLogged("result: stopped by the user, exit code 1602");
}

}  // namespace
}  // namespace e2e
