// The uninstaller removes its own installation and nothing else: another
// installation into another folder keeps its registration and plug-in
// copies; the removal copy's protocol deletes nothing that a command line
// names; the copy runs from a private folder; /S removes without a window and
// says in its exit code what remains; after a reinstall, an upgrade or a
// downgrade one removal takes what every installation into the folder wrote;
// folders that were there before stay; and it shows the product's icon.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <set>

#include "run_support.h"
#include "uninstall_support.h"

#include <shellapi.h>

namespace e2e {
namespace {

const char kFolderA[] = "C:\\Program Files\\Tovan\\Zephyron\\";
const char kFolderB[] = "C:\\Apps\\Zephyron\\";
const char kUsageStart[] = "Usage: NpU32.exe";
const char kBusyStart[] = "Zephyron! is being installed or removed at this moment.";

class UninstallOwnTest : public UninstallTest {
 protected:
  // The uninstall command as the user finds it: the Start Menu item's target
  // in its working directory, or the system list's UninstallString from the
  // system directory.
  void UserCommand(StartFrom from, std::string* command, std::string* currentDir) {
    if (from == StartFrom::kStartMenu) {
      std::vector<ShellLink> links = GroupLinks("Zephyron!");
      ASSERT_EQ(links.size(), 1u);
      *command = Quoted(links[0].target);
      *currentDir = links[0].workingDir;
    } else {
      ASSERT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", command));
      *currentDir = SystemDir();
    }
  }
  // Runs a command, confirms, expects the success message and exit code 0,
  // and waits until the removal copy has deleted folder's uninstaller.
  void RemoveConfirmed(const std::string& command, const std::string& currentDir, const std::string& folder) {
    Uninstaller uninstaller;
    Start(&uninstaller, command, currentDir);
    if (HasFatalFailure()) return;
    DWORD code = 99;
    Answer(&uninstaller, {{kConfirm, IDYES}, {kRemoved, IDOK}}, &code);
    EXPECT_EQ(code, 0u);
    WaitSelfRemoval(folder);
  }
  void RemoveAsUserWould(StartFrom from, const std::string& folder) {
    std::string command, currentDir;
    UserCommand(from, &command, &currentDir);
    if (HasFatalFailure()) return;
    RemoveConfirmed(command, currentDir, folder);
  }
  // Runs a command that must end by itself (no box) with this exit code.
  void RunWithoutWindow(const std::string& command, DWORD want, const std::string& currentDir = "") {
    Uninstaller run;
    Start(&run, command, currentDir.empty() ? SystemDir() : currentDir);
    if (HasFatalFailure()) return;
    DWORD code = 99;
    bool boxShown = false;
    std::string text;
    ASSERT_TRUE(PollUntil(
        [&] {
          if (FindAnyMessageBox(run.pid(), &text)) boxShown = true;
          return WaitForSingleObject(RunHandle(run), 0) == WAIT_OBJECT_0 || boxShown;
        },
        30000))
        << command << " did not end";
    EXPECT_FALSE(boxShown) << command << " showed \"" << text << "\"";
    if (boxShown) return;
    ASSERT_TRUE(run.WaitExit(&code));
    EXPECT_EQ(code, want) << command;
  }
  static HANDLE RunHandle(const Uninstaller& u) { return u.handle(); }
  // Every program file of the demo payload in folder.
  void ExpectProgramFiles(const std::string& folder, bool present) {
    for (const PayloadRecord& r : layout_.records) {
      if (!IsProgram(r) || IsPlugin(r)) continue;
      EXPECT_EQ(FileExists(folder + r.name), present) << folder << r.name;
    }
  }
};

// ---------------------------------------------------------------------------
// Two installations into two folders

class TwoInstallationsTest : public UninstallOwnTest, public testing::WithParamInterface<StartFrom> {};

TEST_P(TwoInstallationsTest, EachUninstallerRemovesOnlyItsOwn) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories("C:\\Apps"));
  MachineState before = Snapshot();
  // A with Navigator, then B, the same version, with Explorer.
  InstallThrough(At(kFolderA, true, false));
  if (HasFatalFailure()) return;
  InstallThrough(At(kFolderB, false, true));
  if (HasFatalFailure()) return;

  // A's uninstaller, by its path: the Start Menu item and the uninstall
  // entry are B's now.
  RemoveConfirmed(Quoted(std::string(kFolderA) + "NpU32.exe"), SystemDir(), kFolderA);
  ExpectProgramFiles(kFolderA, false);
  // Tovan holds the programs' data folder (the journal's and the run lock's),
  // which stays: only Zephyron was A's to remove.
  EXPECT_FALSE(DirectoryExists("C:\\Program Files\\Tovan\\Zephyron")) << "A's setup made Tovan and Zephyron";
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA("C:\\Program Files\\Tovan\\*", &found);
  for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found)) {
    std::string name = Lower(found.cFileName);
    EXPECT_TRUE(name == "." || name == ".." || name == "setup") << "left in Tovan: " << name;
  }
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll")) << "A wrote it";

  // B is whole: files, plug-in copy, registration, per-user values, item.
  ExpectProgramFiles(kFolderB, true);
  EXPECT_TRUE(SameContent(explorer_.plugins + "npkdr32.dll", DemoSource("npkdr32.dll")))
      << "B's plug-in copy is not A's to remove";
  std::string text;
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", &text));
  EXPECT_EQ(Lower(text), Lower(Quoted(std::string(kFolderB) + "NpU32.exe")));
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "CurDir", &text));
  EXPECT_EQ(Lower(text), Lower(StripBackslash(kFolderB)));
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "bsr2", &text));
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kMachineKey));
  std::vector<ShellLink> links = GroupLinks("Zephyron!");
  ASSERT_EQ(links.size(), 1u) << "B's Start Menu item stays";
  EXPECT_EQ(Lower(links[0].target), Lower(std::string(kFolderB) + "NpU32.exe"));

  // B's, as its user finds it: afterwards the machine is as before.
  RemoveAsUserWould(GetParam(), kFolderB);
  ExpectSameMachine(before, Snapshot(), "after both removals", LeftByDesign);
}

INSTANTIATE_TEST_SUITE_P(Uninstall, TwoInstallationsTest,
                         testing::Values(StartFrom::kStartMenu, StartFrom::kUninstallString),
                         [](const testing::TestParamInfo<StartFrom>& info) {
                           return std::string(info.param == StartFrom::kStartMenu ? "FromTheStartMenu"
                                                                                  : "FromTheUninstallString");
                         });

// ---------------------------------------------------------------------------
// The removal copy's protocol

TEST_F(UninstallOwnTest, RemovalProtocolDeletesNothingThatACommandLineNames) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  const std::string victim = "C:\\victim\\file.doc", program = Quoted(std::string(kFolderA) + "NpU32.exe");
  ASSERT_TRUE(MakeDirectories("C:\\victim"));
  const char text[] = "someone's document";
  ASSERT_TRUE(WriteWholeFile(victim, std::vector<uint8_t>(text, text + sizeof text)));

  // Real handles, inherited as the uninstaller passes them: this process and
  // the victim opened with DELETE access. The file is not the copy's own
  // image, so it is not deleted either.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileA(victim.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << LastErrorText();
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                              SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0));
  char handles[64];
  snprintf(handles, sizeof handles, "%lx %lx", (unsigned long)(ULONG_PTR)self, (unsigned long)(ULONG_PTR)file);

  struct Case {
    std::string arguments;
    DWORD code;
  } cases[] = {
      {"/r 0 \"" + victim + "\"", 1639},
      {"/r " + std::to_string(GetCurrentProcessId()) + " \"" + victim + "\"", 1639},
      {"/r 4 8", 0},  // whatever the values name in the copy, nothing is deleted (exit code not pinned)
      {std::string("/r ") + handles, 1603},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Uninstaller run;
    Start(&run, program + " " + c.arguments, SystemDir());
    DWORD code = 99;
    ASSERT_TRUE(run.WaitExit(&code, 20000));
    if (c.code) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_TRUE(FileExists(victim));
    EXPECT_TRUE(FileExists(std::string(kFolderA) + "NpU32.exe"));
  }
  CloseHandle(file);
  CloseHandle(self);
  // The old form of the protocol is no command line at all.
  Uninstaller old;
  Start(&old, program + " /remove " + std::to_string(GetCurrentProcessId()) + " \"" + victim + "\"", SystemDir());
  std::string box;
  ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(old.pid(), &box) != nullptr; }, kTimeoutMs));
  EXPECT_EQ(box.compare(0, strlen(kUsageStart), kUsageStart), 0) << box;
  ASSERT_TRUE(AnswerMessageBox(old.pid(), box, IDOK));
  DWORD code = 99;
  ASSERT_TRUE(old.WaitExit(&code));
  EXPECT_EQ(code, 1639u);
  Pause(1000);
  EXPECT_TRUE(FileExists(victim));
  EXPECT_TRUE(DirectoryExists("C:\\victim"));
  ExpectProgramFiles(kFolderA, true);
  // Nor is anything left for the restart to delete.
  std::set<std::string> scheduled = ScheduledDeletions();
  for (const std::string& path : {victim, std::string(kFolderA) + "NpU32.exe", StripBackslash(kFolderA)})
    EXPECT_FALSE(scheduled.count(Lower(path))) << path << " is deleted at the restart:" << PendingText();
}

// The copy runs from a new folder of its own in the programs' data folder
// below Program Files (which only administrators can write), and it and its
// folder go at the next restart. (Wine neither enforces nor keeps the
// folder's descriptor; the unit tests check it as built.)
TEST_F(UninstallOwnTest, RemovalCopyRunsFromAPrivateFolder) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  const std::string data = DataFolder(), temp = TempDir();
  std::vector<std::string> earlier = FindFilesBelow(data, "*"), earlierTemp = FindFilesBelow(temp, "*");
  RemoveAsUserWould(StartFrom::kStartMenu, kFolderA);
  std::vector<std::string> copies;
  for (const std::string& f : FindFilesBelow(data, "*"))
    if (std::find(earlier.begin(), earlier.end(), f) == earlier.end()) copies.push_back(f);
  ASSERT_EQ(copies.size(), 1u) << "new in " << data << ":" << JoinLines(copies);
  const std::string copy = data + copies[0];
  EXPECT_TRUE(IsRemovalCopyPath(Lower(copy), data)) << copy << " is not <data folder>\\npu<8 hex digits>\\npu32.exe";
  for (const std::string& f : FindFilesBelow(temp, "*"))
    EXPECT_NE(std::find(earlierTemp.begin(), earlierTemp.end(), f), earlierTemp.end()) << "new in " << temp << ": " << f;
  const std::string folder = copy.substr(0, copy.rfind('\\'));
  // The copy schedules both after it has removed the install folder, so it
  // may still be on its way there.
  std::set<std::string> scheduled;
  PollUntil(
      [&] {
        scheduled = ScheduledDeletions();
        return scheduled.count(Lower(copy)) && scheduled.count(Lower(folder));
      },
      5000);
  EXPECT_TRUE(scheduled.count(Lower(copy))) << copy << " is not deleted at the restart:" << PendingText();
  EXPECT_TRUE(scheduled.count(Lower(folder))) << folder << " is not deleted at the restart:" << PendingText();

}

// ---------------------------------------------------------------------------
// Unattended removal

TEST_F(UninstallOwnTest, SilentRemovalFromTheQuietUninstallString) {
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  std::string quiet;
  ASSERT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString", &quiet));
  EXPECT_EQ(Lower(quiet), Lower(Quoted(std::string(kFolderA) + "NpU32.exe") + " /S"));
  RunWithoutWindow(quiet, 0);
  WaitSelfRemoval(kFolderA);
  ExpectSameMachine(before, Snapshot(), "after the silent removal", LeftByDesign);
}

// A program file that runs cannot be deleted: it is scheduled for the
// restart (3010); one that no one can touch now is not removed (1603). Both
// are named on the log, the rest goes.
TEST_F(UninstallOwnTest, SilentRemovalSaysWhatRemainsInItsExitCode) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  const std::string program = std::string(kFolderA) + "npsa32.exe";
  {
    // The product's player, running: its image cannot be deleted.
    Uninstaller player;
    Start(&player, Quoted(program), kFolderA);
    std::string box;
    ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(player.pid(), &box) != nullptr; }, kTimeoutMs));
    RunWithoutWindow(Quoted(std::string(kFolderA) + "NpU32.exe") + " /S /LOG=" + Quoted(workDir_ + "removal.log"),
                     3010);
    EXPECT_TRUE(ScheduledDeletions().count(Lower(program))) << program << " is not deleted at the restart:" << PendingText();
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  }
  WaitSelfRemoval(kFolderA);
  for (const PayloadRecord& r : layout_.records) {
    if (IsProgram(r) && !IsPlugin(r) && Lower(r.name) != "npsa32.exe" && Lower(r.name) != "npu32.exe") {
      EXPECT_FALSE(FileExists(std::string(kFolderA) + r.name)) << r.name;
    }
  }
}

// A file held open without sharing cannot be deleted now; after the restart
// no one holds it. (Wine, like Windows, schedules it without opening it.)
TEST_F(UninstallOwnTest, SilentRemovalOfAFileHeldOpenAsksForARestart) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  const std::string held = std::string(kFolderA) + "npsa32.exe";
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, 0));
  RunWithoutWindow(Quoted(std::string(kFolderA) + "NpU32.exe") + " /S", 3010);
  holder.Release();
  EXPECT_TRUE(FileExists(held));
  EXPECT_TRUE(ScheduledDeletions().count(Lower(held))) << held << " is not deleted at the restart:" << PendingText();
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  WaitSelfRemoval(kFolderA);
}

TEST_F(UninstallOwnTest, SilentCommandLinesAndTheirExitCodes) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  MachineState installed = Snapshot();
  const std::string program = Quoted(std::string(kFolderA) + "NpU32.exe");
  // The payload's own copy has no record; a bad command line is refused
  // before anything is done.
  const std::string bare = workDir_ + "NpU32.exe";
  ASSERT_TRUE(CopyFileA(DemoSource("npu32.exe").c_str(), bare.c_str(), FALSE));
  RunWithoutWindow(Quoted(bare) + " /S", 1603, workDir_);
  RunWithoutWindow(program + " /S /bogus", 1639);
  RunWithoutWindow(program + " /CHECKRECORD", 0);
  RunWithoutWindow(program + " /S /?", 0);
  {
    // A log that cannot be opened fails the run before anything is removed,
    // as it fails the setup program; without /S a box says so.
    const std::string log = workDir_ + "no such folder\\removal.log";
    RunWithoutWindow(program + " /S /LOG=" + Quoted(log), 1603);
    Uninstaller interactive;
    Start(&interactive, program + " " + Quoted("/LOG=" + log), kFolderA);
    std::string box;
    ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(interactive.pid(), &box) != nullptr; }, kTimeoutMs));
    EXPECT_EQ(box, "The log file " + log + " (system error 3) cannot be opened for writing. Nothing has been removed.");
    DWORD code = 99;
    Answer(&interactive, {{box, IDOK}}, &code);
    EXPECT_EQ(code, 1603u);
  }
  {
    // Another run of the setup program or the uninstaller holds the run
    // lock: refused, and the refusal is on the log.
    HeldRunLock lock;
    ASSERT_TRUE(lock.Hold());
    const std::string log = workDir_ + "busy.log";
    RunWithoutWindow(program + " /S /LOG=" + Quoted(log), 1618);
    std::vector<std::string> events = LogEventsOf(log);
    EXPECT_NE(std::find(events.begin(), events.end(), "another run is in progress"), events.end()) << JoinLines(events);
    EXPECT_EQ(events.empty() ? "" : events.back(), "result: exit code 1618");
    DeleteFileA(log.c_str());
    Uninstaller interactive;
    Start(&interactive, program, kFolderA);
    std::string box;
    ASSERT_TRUE(PollUntil([&] { return FindAnyMessageBox(interactive.pid(), &box) != nullptr; }, kTimeoutMs));
    EXPECT_EQ(box.compare(0, strlen(kBusyStart), kBusyStart), 0) << box;
    DWORD code = 99;
    Answer(&interactive, {{box, IDOK}}, &code);
    EXPECT_EQ(code, 1618u);
  }
  Pause(500);
  DeleteFileA(bare.c_str());
  ExpectSameMachine(installed, Snapshot(), "after refused runs");
}

// ---------------------------------------------------------------------------
// Reinstall, upgrade, downgrade

enum class Second { kUpgrade, kDowngrade, kReinstallWithoutNavigator };

struct ReinstallCase {
  const char* name;
  Second second;
  StartFrom from;
};

class ReinstallTest : public UninstallOwnTest, public testing::WithParamInterface<ReinstallCase> {
 protected:
  // A copy of a demo module with another file version, in the scenario's folder.
  std::string WithVersion(const std::string& entry, DWORD ms, DWORD ls) {
    std::vector<uint8_t> image;
    EXPECT_TRUE(ReadWholeFile(DemoSource(entry), &image));
    EXPECT_TRUE(WithFileVersion(&image, ms, ls));
    std::string path = workDir_ + "v-" + entry;
    EXPECT_TRUE(WriteWholeFile(path, image));
    return UnixPath(path);
  }
};

TEST_P(ReinstallTest, OneRemovalTakesWhatEveryInstallationWrote) {
  const ReinstallCase& c = GetParam();
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(FileVersion(DemoSource("npsa32.exe"), &ms, &ls));
  switch (c.second) {
    case Second::kUpgrade: {
      // The older version had a file (in a folder of its own) that the newer
      // one no longer has.
      std::string older = BuildVariant(
          "older", DemoEntries({{"npsa32.exe", WithVersion("npsa32.exe", 0x00010000, 0)}}) + "entry legacy\\kdrold32.dll\n  source " +
                       UnixPath(DemoSource("kdraud32.dll")) + "\n  flags 0x0010\n");
      ASSERT_FALSE(older.empty());
      InstallThrough(At(kFolderA), nullptr, older);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(FileExists(std::string(kFolderA) + "legacy\\kdrold32.dll"));
      InstallThrough(At(kFolderA));
      break;
    }
    case Second::kDowngrade: {
      // The older version keeps the newer npsa32.exe, which it did not write.
      std::string older = BuildVariant("older", DemoEntries({{"npsa32.exe", WithVersion("npsa32.exe", 0x00010000, 0)}}));
      ASSERT_FALSE(older.empty());
      InstallThrough(At(kFolderA));
      if (HasFatalFailure()) return;
      InstallThrough(At(kFolderA), nullptr, older);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(SameContent(std::string(kFolderA) + "npsa32.exe", DemoSource("npsa32.exe")));
      break;
    }
    case Second::kReinstallWithoutNavigator:
      InstallThrough(At(kFolderA));
      if (HasFatalFailure()) return;
      InstallThrough(At(kFolderA, false, true));
      break;
  }
  if (HasFatalFailure()) return;
  RemoveAsUserWould(c.from, kFolderA);
  ExpectSameMachine(before, Snapshot(), "after the removal", LeftByDesign);
}

INSTANTIATE_TEST_SUITE_P(
    Uninstall, ReinstallTest,
    testing::Values(ReinstallCase{"UpgradeFromTheStartMenu", Second::kUpgrade, StartFrom::kStartMenu},
                    ReinstallCase{"DowngradeFromTheUninstallString", Second::kDowngrade, StartFrom::kUninstallString},
                    ReinstallCase{"ReinstallWithoutNavigatorFromTheStartMenu", Second::kReinstallWithoutNavigator,
                                  StartFrom::kStartMenu}),
    [](const testing::TestParamInfo<ReinstallCase>& info) { return std::string(info.param.name); });

// A plug-in copy held open without sharing cannot be removed: it is named.
TEST_F(UninstallOwnTest, PlugInCopyHeldOpenIsNamed) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  const std::string held = navigator_.plugins + "npkdr32.dll";
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, 0));
  std::string command, currentDir;
  UserCommand(StartFrom::kUninstallString, &command, &currentDir);
  Uninstaller uninstaller;
  Start(&uninstaller, command, currentDir);
  ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), kConfirm, IDYES));
  std::string text;
  ASSERT_TRUE(NextBox(&uninstaller, &text));
  EXPECT_EQ(text.compare(0, strlen(kInUseStart), kInUseStart), 0) << text;
  EXPECT_NE(Lower(text).find(Lower(held)), std::string::npos) << "the message must name " << held << ": " << text;
  ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), text, IDOK));
  DWORD code = 99;
  ASSERT_TRUE(uninstaller.WaitExit(&code));
  EXPECT_EQ(code, 3u);
  WaitSelfRemoval(kFolderA);
  holder.Release();
  EXPECT_FALSE(FileExists(explorer_.plugins + "npkdr32.dll"));
}

// Only the folders that the setup program created go: one that was there
// before stays, empty.
TEST_F(UninstallOwnTest, FolderThatWasThereBeforeStays) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories(kFolderB));
  MachineState before = Snapshot();
  InstallThrough(At(kFolderB));
  if (HasFatalFailure()) return;
  RemoveAsUserWould(StartFrom::kUninstallString, kFolderB);
  Pause(1000);  // the copy would have removed it by now
  EXPECT_TRUE(DirectoryExists(kFolderB)) << "the installation did not create it";
  ExpectSameMachine(before, Snapshot(), "after the removal", LeftByDesign);
}

// A record from an older setup program ends with the directory: the plug-in
// copies go from the browsers' recorded Plugins folders when they are the
// version it installed, and the install folder when it is empty.
TEST_F(UninstallOwnTest, RecordWithoutATrailerIsReadAsBefore) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories("C:\\Apps"));
  MachineState before = Snapshot();
  InstallThrough(At(kFolderB));
  if (HasFatalFailure()) return;
  const std::string path = std::string(kFolderB) + "NpU32.exe";
  UninstallerImage u;
  ASSERT_TRUE(ReadUninstaller(path, &u));
  ASSERT_TRUE(u.hasTrailer);
  u.bytes.resize(u.header.directoryOffset + u.header.directorySize);
  ASSERT_TRUE(WriteWholeFile(path, u.bytes));
  RemoveAsUserWould(StartFrom::kStartMenu, kFolderB);
  // Without a trailer the record marks nothing counted: the counts that this
  // build's installation added, and the shared runtime they keep, stay.
  const std::string counts = "hklm\\software\\microsoft\\windows\\currentversion\\shareddlls";
  ExpectSameMachine(before, Snapshot(), "after the removal", [&](const std::string& key) {
    return LeftByDesign(key) || key.compare(0, counts.size(), counts) == 0 || key == Lower(SystemDir() + "kdrs32.dll");
  });
}

// ---------------------------------------------------------------------------
// Its icon

BOOL CALLBACK FirstIconGroup(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR out) {
  HRSRC r = FindResourceA(module, name, type);
  HGLOBAL g = r ? LoadResource(module, r) : nullptr;
  const uint8_t* p = g ? static_cast<const uint8_t*>(LockResource(g)) : nullptr;
  if (p) reinterpret_cast<std::vector<uint8_t>*>(out)->assign(p, p + SizeofResource(module, r));
  return FALSE;
}

// The first icon group resource of a program file, as bytes; empty when it
// has none.
std::vector<uint8_t> IconGroup(const std::string& path) {
  std::vector<uint8_t> bytes;
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return bytes;
  EnumResourceNamesA(module, reinterpret_cast<LPCSTR>(RT_GROUP_ICON), FirstIconGroup,
                     reinterpret_cast<LONG_PTR>(&bytes));
  FreeLibrary(module);
  return bytes;
}

TEST_F(UninstallOwnTest, ShowsTheProductsIcon) {
  PlaceBothBrowsers();
  InstallThrough(At(kFolderA));
  if (HasFatalFailure()) return;
  std::string icon;
  ASSERT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayIcon", &icon));
  std::vector<ShellLink> links = GroupLinks("Zephyron!");
  ASSERT_EQ(links.size(), 1u);
  const std::vector<uint8_t> product = IconGroup(Win32BuildDir() + "shell\\setup.exe");
  ASSERT_FALSE(product.empty()) << "the setup program carries the product's icon";
  for (const std::string& path : {icon, links[0].target}) {
    EXPECT_EQ(IconGroup(path), product) << path << " must carry the product's icon";
    EXPECT_GT(ExtractIconExA(path.c_str(), -1, nullptr, nullptr, 0), 0u) << path;
  }
}

// ---------------------------------------------------------------------------
// One folder, however it was typed

// /D= spelled with a doubled backslash, a "..", or a short name: the
// installation goes into the folder's one normal form, which the registry
// and the record carry, and its uninstaller removes all of it. A spelling
// that Windows would change behind the user's back (a trailing dot), a
// drive's root and a folder that is a link are refused: nothing changes.
struct Spelling {
  const char* name;
  const char* typed;   // "%s": the short name of C:\Program Files
  const char* normal;  // empty: refused
};

class FolderSpellingTest : public UninstallOwnTest, public testing::WithParamInterface<Spelling> {};

TEST_P(FolderSpellingTest, InstallsIntoOneNormalFolderAndUninstallsCompletely) {
  const Spelling& c = GetParam();
  PlaceBothBrowsers();
  if (std::string(c.name) == "LinkedFolder") {
    // A folder that is a link to another: its files would land in the target.
    ASSERT_TRUE(MakeDirectories("C:\\Target"));
    ASSERT_TRUE(RunHost("ln -s Target " + ShellQuote(Env("WINEPREFIX") + "/drive_c/Linked"), workDir_));
  }
  MachineState before = Snapshot();
  std::string typed = c.typed;
  size_t mark = typed.find("%s");
  if (mark != std::string::npos) {
    char shortName[MAX_PATH] = "";
    ASSERT_GT(GetShortPathNameA("C:\\Program Files", shortName, MAX_PATH), 0u);
    typed.replace(mark, 2, shortName);
  }
  const std::string log = workDir_ + "spelling.log";
  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy(), "/S /LOG=" + Quoted(log) + " /D=" + typed));
  DWORD code = 99;
  ASSERT_TRUE(run.WaitExit(&code));
  std::vector<uint8_t> bytes;
  ReadWholeFile(log, &bytes);
  const std::string logged(bytes.begin(), bytes.end());
  DeleteFileA(log.c_str());
  if (!c.normal[0]) {
    EXPECT_EQ(code, 1603u) << logged;
    EXPECT_NE(logged.find("cannot be the installation folder"), std::string::npos) << logged;
    ExpectSameMachine(before, Snapshot(), "after the refusal");
    return;
  }
  ASSERT_EQ(code, 0u) << logged;
  const std::string folder = std::string(c.normal) + "\\";
  EXPECT_TRUE(SameContent(folder + "npsa32.exe", DemoSource("npsa32.exe"))) << folder;
  std::string text;
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", &text));
  EXPECT_EQ(text, c.normal);
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "CurDir", &text));
  EXPECT_EQ(text, c.normal);
  RunWithoutWindow(Quoted(folder + "NpU32.exe") + " /S", 0);
  WaitSelfRemoval(folder);
  ExpectSameMachine(before, Snapshot(), "after the removal", LeftByDesign);
}

INSTANTIATE_TEST_SUITE_P(
    Folder, FolderSpellingTest,
    testing::Values(Spelling{"DoubledBackslash", "C:\\Apps\\\\Zephyron", "C:\\Apps\\Zephyron"},
                    Spelling{"DotDot", "C:\\Tovan\\..\\Zephyron", "C:\\Zephyron"},
                    Spelling{"ShortName", "%s\\Tovan\\Zephyron", "C:\\Program Files\\Tovan\\Zephyron"},
                    Spelling{"TrailingDot", "C:\\Tovan\\Zephyron.", ""},
                    Spelling{"DriveRoot", "C:\\", ""},
                    Spelling{"LinkedFolder", "C:\\Linked", ""}),
    [](const testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
