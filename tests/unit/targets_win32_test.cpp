// The targets of a run and the journal, against the real Win32 file system and
// registry under Wine: the records that the rollback and the commit walk, the
// journal file and its HKLM value, and the replay of a journal that a killed
// run left behind, which must touch nothing outside the folders it vouches for.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
#include <string>
#include <vector>
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/run_ledger.h"
#include "common/shared_dlls.h"
#include "engine/journal.h"
#include "engine/targets.h"
#include "test_support.h"

namespace {

typedef std::vector<BYTE> Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Contents(const std::string& path) {
  Bytes b;
  ReadWholeFile(path, &b);
  return b;
}
std::string JournalFile() {
  char path[MAX_PATH] = "";
  JournalFilePath(path);
  return path;
}
bool HasJournalKey() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, JOURNAL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
std::string Multi(const std::vector<std::string>& texts) {
  std::string list;
  for (const std::string& t : texts) list += t + '\0';
  return list + '\0';
}
// The key that a run writes before its journal: the roots of the replay.
void PlantJournalKey(const std::string& folder, const std::vector<std::string>& plugins,
                     const std::vector<std::string>& shared, const std::vector<std::string>& made = {}) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, JOURNAL_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                           &key, nullptr));
  RegSetValueExA(key, "Folder", 0, REG_SZ, (const BYTE*)folder.c_str(), (DWORD)folder.size() + 1);
  std::string list = Multi(plugins);
  RegSetValueExA(key, "Plugins", 0, REG_MULTI_SZ, (const BYTE*)list.data(), (DWORD)list.size());
  list = Multi(shared);
  RegSetValueExA(key, "Shared", 0, REG_MULTI_SZ, (const BYTE*)list.data(), (DWORD)list.size());
  list = Multi(made);
  RegSetValueExA(key, "Made", 0, REG_MULTI_SZ, (const BYTE*)list.data(), (DWORD)list.size());
  RegCloseKey(key);
}
void RemovePlantedJournal() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, JOURNAL_KEY);
  DeleteFileA(JournalFile().c_str());
}
std::vector<std::string> Matching(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do
    if (data.cFileName[0] != '.') names.push_back(data.cFileName);
  while (FindNextFileA(h, &data));
  FindClose(h);
  return names;
}

class TargetsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    lstrcpyA(State.InstallDir, inst_.path().c_str());
    State.BrowserMask = 0;
  }
  void TearDown() override {
    RollBackTargets();
    FreePathBuffers();
  }
  // One creation as an extraction makes it: prepared, created, noted.
  bool Write(const std::string& path, const std::string& text) {
    if (!PrepareTarget(path.c_str())) return false;
    if (!WriteWholeFile(path, Text(text))) return false;
    NoteTargetWritten(path.c_str());
    return true;
  }
  TempDir inst_;
};

// A file written twice in one run: the rollback deletes what the run created
// and puts back what was there before the first write, not the run's own.
TEST_F(TargetsTest, SecondWriteOfAPathKeepsTheFirstRecord) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "existed" : "new");
    const std::string path = inst_.file("plug.dll"), twin = inst_.file("PLUG.DLL");
    if (existed) ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
    MessageScript none;
    ASSERT_TRUE(Write(path, "first"));
    ASSERT_TRUE(Write(twin, "second"));
    EXPECT_EQ(existed ? 1u : 0u, Matching(inst_.path(), "bak*.tmp").size()) << "one backup, of the original";
    RollBackTargets();
    if (existed)
      EXPECT_EQ(Text("the user's"), Contents(path));
    else
      EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(Matching(inst_.path(), "bak*.tmp").empty());
  }
}

// Many records (more than one growth of their block), each written again
// under another spelling of its case, accented letters included: each path
// keeps one record and one journal line, whole, and the rollback deletes
// every file the run created.
TEST_F(TargetsTest, EveryPathKeepsOneRecordAndOneJournalLine) {
  BeginTargets();
  ASSERT_TRUE(FileExists(JournalFile()));
  std::vector<std::string> paths;
  for (int i = 0; i < 70; ++i) {
    std::string name = "f\xe9" + std::to_string(i) + "a.dat", twin = "F\xc9" + std::to_string(i) + "A.DAT";
    paths.push_back(inst_.file(name));
    MessageScript none;
    ASSERT_TRUE(Write(paths.back(), "first"));
    ASSERT_TRUE(Write(inst_.file(twin), "second"));
  }
  FlushJournal();
  Bytes journal = Contents(JournalFile());
  std::string text(journal.begin(), journal.end());
  for (const std::string& path : paths) {
    std::string line = "N " + path + "\r\n";
    size_t at = text.find(line);
    EXPECT_NE(std::string::npos, at) << path;
    EXPECT_EQ(std::string::npos, text.find(line, at + 1)) << "one line for " << path;
  }
  EXPECT_EQ(std::string::npos, text.find("\xc9")) << "no line for a second spelling";
  RollBackTargets();
  for (const std::string& path : paths) EXPECT_FALSE(FileExists(path)) << path;
}

// While the file cannot be read its backup cannot be made, and it is not
// overwritten; once it is free, the backup is taken first.
TEST_F(TargetsTest, BackupIsTakenAtTheAttemptThatCanReadTheFile) {
  const std::string path = inst_.file("npsa32.exe");
  ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(PrepareTarget(path.c_str()));
  EXPECT_TRUE(Matching(inst_.path(), "bak*.tmp").empty());
  CloseHandle(held);
  MessageScript none;
  ASSERT_TRUE(Write(path, "the run's"));
  RollBackTargets();
  EXPECT_EQ(Text("the user's"), Contents(path));
}

// A restore that fails keeps the backup, names it, and keeps the journal
// with its key; the next start puts it back (and ends itself while it cannot).
TEST_F(TargetsTest, FailedRestoreKeepsTheBackupAndTheJournal) {
  const std::string path = inst_.file("npsa32.exe");
  ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
  BeginTargets();
  ASSERT_TRUE(FileExists(JournalFile()));
  EXPECT_TRUE(HasJournalKey());
  ASSERT_TRUE(Write(path, "the run's"));
  std::vector<std::string> backups = Matching(inst_.path(), "bak*.tmp");
  ASSERT_EQ(1u, backups.size());
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  {
    MessageScript boxes({IDOK});
    RollBackTargets();
    ASSERT_EQ(1u, boxes.boxes().size());
    EXPECT_NE(std::string::npos, boxes.boxes()[0].text.find(path + ", kept as " + inst_.file(backups[0])))
        << boxes.boxes()[0].text;
  }
  EXPECT_EQ(Text("the user's"), Contents(inst_.file(backups[0])));
  EXPECT_TRUE(FileExists(JournalFile()));
  EXPECT_TRUE(HasJournalKey());
  {
    MessageScript boxes({IDOK});
    EXPECT_FALSE(RecoverInterruptedRun()) << "a start that keeps the journal goes on";
    EXPECT_EQ(1u, boxes.boxes().size());
  }
  CloseHandle(held);
  MessageScript none;
  EXPECT_TRUE(RecoverInterruptedRun());
  EXPECT_EQ(Text("the user's"), Contents(path));
  EXPECT_FALSE(FileExists(JournalFile()));
  EXPECT_FALSE(HasJournalKey());
}

// The key is written before the file, and both go with the commit.
TEST_F(TargetsTest, CommitRemovesTheJournalItsKeyAndTheBackups) {
  const std::string path = inst_.file("npsa32.exe");
  ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
  BeginTargets();
  ASSERT_TRUE(HasJournalKey());
  MessageScript none;
  ASSERT_TRUE(Write(path, "the run's"));
  CommitTargets();
  EndTransaction();
  EXPECT_EQ(Text("the run's"), Contents(path));
  EXPECT_EQ(std::vector<std::string>{"npsa32.exe"}, Matching(inst_.path(), "*"));
  EXPECT_FALSE(FileExists(JournalFile()));
  EXPECT_FALSE(HasJournalKey());
}

// The replay of a journal that a killed run left, one table row per entry
// kind, with the roots from its key.
TEST_F(TargetsTest, ReplayOfAKilledRunsJournal) {
  TempDir plugins;
  const std::string dir = inst_.path();
  auto line = [](char kind, const std::string& text) { return std::string(1, kind) + " " + text + "\r\n"; };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // files present
    std::vector<std::string> entries;                         // journal lines after the header
    std::vector<std::pair<std::string, std::string>> after;   // files expected ("" = absent)
    int messages;                                             // a kept backup: message 45
  } cases[] = {
      {"created file deleted", {{dir + "new.dll", "run"}}, {line('N', dir + "new.dll")}, {{dir + "new.dll", ""}}, 0},
      {"overwritten file restored", {{dir + "a.exe", "run"}, {dir + "bak1.tmp", "user"}},
       {line('B', dir + "bak1.tmp|" + dir + "a.exe"), line('W', dir + "a.exe")},
       {{dir + "a.exe", "user"}, {dir + "bak1.tmp", ""}}, 0},
      {"backup equal to its target is deleted", {{dir + "a.exe", "user"}, {dir + "bak2.tmp", "user"}},
       {line('B', dir + "bak2.tmp|" + dir + "a.exe")}, {{dir + "a.exe", "user"}, {dir + "bak2.tmp", ""}}, 0},
      // A power cut may have taken the W line but not the overwrite.
      {"backup unlike its target is kept", {{dir + "a.exe", "run"}, {dir + "bak5.tmp", "user"}},
       {line('B', dir + "bak5.tmp|" + dir + "a.exe")}, {{dir + "a.exe", "run"}, {dir + "bak5.tmp", "user"}}, 1},
      {"plug-in folder is vouched for", {{plugins.file("np.dll"), "run"}}, {line('N', plugins.file("np.dll"))},
       {{plugins.file("np.dll"), ""}}, 0},
      {"commit begun: renamed forward", {{dir + "k.~ll", "new"}, {dir + "k.dll", "old"}, {dir + "bak4.tmp", "o"}},
       {line('N', dir + "k.~ll"), line('S', dir + "k.~ll"), line('B', dir + "bak4.tmp|" + dir + "k.dll"),
        line('K', "")},
       {{dir + "k.dll", "new"}, {dir + "k.~ll", ""}, {dir + "bak4.tmp", ""}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [path, text] : c.before) ASSERT_TRUE(WriteWholeFile(path, Text(text))) << path;
    std::string journal;
    for (const std::string& e : c.entries) journal += e;
    PlantJournalKey(dir, {plugins.path()}, {"kdrs32.dll"});
    ASSERT_TRUE(WriteWholeFile(JournalFile(), Text(journal)));
    MessageScript boxes(std::vector<int>(c.messages, IDOK));
    EXPECT_EQ(c.messages == 0, RecoverInterruptedRun() != 0);
    EXPECT_EQ((size_t)c.messages, boxes.boxes().size());
    for (const auto& [path, text] : c.after) {
      if (text.empty())
        EXPECT_FALSE(FileExists(path)) << path;
      else
        EXPECT_EQ(Text(text), Contents(path)) << path;
    }
    EXPECT_EQ(c.messages != 0, FileExists(JournalFile()));
    EXPECT_EQ(c.messages != 0, HasJournalKey());
    RemovePlantedJournal();
    for (const auto& [path, text] : c.after) DeleteFileA(path.c_str());
    for (const auto& [path, text] : c.before) DeleteFileA(path.c_str());
  }
}

// Journals that no run of the program can have written: a root that the key
// does not hold, a file outside the roots, a system file that is no shared
// name, a backup in another folder. Nothing of them is done, and nothing
// before the foreign line either; the journal and its key stay, a message
// says so, and the start ends.
TEST_F(TargetsTest, JournalThatBreaksTheRulesIsKeptAndReportedNotReplayed) {
  TempDir outside;
  const std::string dir = inst_.path();
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  const std::string systemFile = std::string(system) + "\\wsock32.dll";
  Bytes systemBytes = Contents(systemFile);
  ASSERT_FALSE(systemBytes.empty());
  auto line = [](char kind, const std::string& text) { return std::string(1, kind) + " " + text + "\r\n"; };
  const std::string victim = outside.file("report.doc");
  struct Case {
    const char* what;
    std::vector<std::string> entries;
  } cases[] = {
      {"four lines: a system file and a user's file",
       {line('B', outside.file("bak1.tmp") + "|" + systemFile), line('W', systemFile), line('N', victim),
        line('K', "")}},
      {"a Plugins root the key does not hold", {line('P', "C:\\"), line('N', victim)}},
      {"a file outside the roots", {line('N', dir + "own.dll"), line('N', victim)}},
      {"a backup in another folder",
       {line('B', outside.file("bak3.tmp") + "|" + dir + "a.exe"), line('W', dir + "a.exe")}},
      {"a path that climbs out", {line('N', dir + "..\\report.doc")}},
      {"a root named in the file", {line('D', dir), line('N', dir + "own.dll")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteWholeFile(victim, Text("the user's")));
    ASSERT_TRUE(WriteWholeFile(dir + "own.dll", Text("run")));
    ASSERT_TRUE(WriteWholeFile(dir + "a.exe", Text("run")));
    ASSERT_TRUE(WriteWholeFile(outside.file("bak1.tmp"), Text("planted")));
    ASSERT_TRUE(WriteWholeFile(outside.file("bak3.tmp"), Text("planted")));
    std::string journal;
    for (const std::string& e : c.entries) journal += e;
    PlantJournalKey(dir, {}, {"kdrs32.dll"});
    ASSERT_TRUE(WriteWholeFile(JournalFile(), Text(journal)));
    MessageScript boxes({IDOK});
    EXPECT_FALSE(RecoverInterruptedRun());
    ASSERT_EQ(1u, boxes.boxes().size());
    EXPECT_NE(std::string::npos, boxes.boxes()[0].text.find(JournalFile())) << boxes.boxes()[0].text;
    EXPECT_EQ(Text("the user's"), Contents(victim));
    EXPECT_EQ(systemBytes, Contents(systemFile));
    EXPECT_EQ(Text("run"), Contents(dir + "own.dll"));
    EXPECT_EQ(Text("run"), Contents(dir + "a.exe"));
    EXPECT_EQ(Text("planted"), Contents(outside.file("bak1.tmp")));
    EXPECT_EQ(Text(journal), Contents(JournalFile()));
    EXPECT_TRUE(HasJournalKey());
    RemovePlantedJournal();
  }
  DeleteFileA((dir + "own.dll").c_str());
  DeleteFileA((dir + "a.exe").c_str());
}

// A journal name that is a second name of another file: the recovery does
// not read it as a journal, and a new transaction does not write through it.
TEST_F(TargetsTest, JournalThatIsALinkIsNeitherReplayedNorWrittenThrough) {
  TempDir outside;
  const std::string victim = outside.file("victim.dll");
  ASSERT_TRUE(WriteWholeFile(victim, Text("D " + inst_.path() + "\r\nN " + victim + "\r\n")));
  const Bytes planted = Contents(victim);
  DeleteFileA(JournalFile().c_str());
  ASSERT_TRUE(CreateHardLinkA(JournalFile().c_str(), victim.c_str(), nullptr));
  PlantJournalKey(inst_.path(), {}, {});
  {
    MessageScript boxes({IDOK});
    EXPECT_FALSE(RecoverInterruptedRun());
    EXPECT_EQ(1u, boxes.boxes().size());
  }
  EXPECT_EQ(planted, Contents(victim));
  EXPECT_TRUE(HasJournalKey());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, JOURNAL_KEY);
  MessageScript none;
  BeginTargets();
  ASSERT_TRUE(Write(inst_.file("new.dll"), "run"));
  CommitTargets();
  EndTransaction();
  EXPECT_EQ(planted, Contents(victim)) << "the journal was written into the link's target";
  EXPECT_FALSE(HasJournalKey());
  DeleteFileA(JournalFile().c_str());
  DeleteFileA(inst_.file("new.dll").c_str());
}

// The directory page's folders are the run's from the moment they are made:
// the end of a run that did not commit removes them, and so does the next
// start after a kill (the journal's key lists them as the page's).
TEST_F(TargetsTest, DirectoryPageFoldersGoWithTheRunsEndAndAfterAKill) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    const std::string parent = inst_.file("Tovan"), folder = parent + "\\Zephyron";
    lstrcpyA(State.InstallDir, (folder + "\\").c_str());
    ASSERT_TRUE(LedgerFolderToMake(parent.c_str()));
    ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
    ASSERT_TRUE(LedgerFolderToMake(folder.c_str()));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_TRUE(HasJournalKey());
    EXPECT_TRUE(FileExists(JournalFile()));
    if (killed) {
      KeepJournal();  // the handle dies with the process
      MessageScript none;
      EXPECT_TRUE(RecoverInterruptedRun());
      EXPECT_FALSE(DirectoryExists(parent)) << "the next start left the page's folders";
    }
    LedgerEndRun();
    EXPECT_FALSE(DirectoryExists(parent));
    EXPECT_FALSE(HasJournalKey());
    EXPECT_FALSE(FileExists(JournalFile()));
  }
  lstrcpyA(State.InstallDir, inst_.path().c_str());
}

// Killed past its commit: the next start writes the registration that the
// run had put under the journal's key, the Start Menu items as shell links,
// and the user's values only for the same user.
TEST_F(TargetsTest, RegistrationOfARunKilledPastItsCommitIsCompleted) {
  const char* uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZephyronUnitTest";
  const char* userKey = "Software\\Tovan\\Zephyron\\Main";
  lstrcpyA(State.UninstallKeyName, "Uninstall\\ZephyronUnitTest");
  State.Instance = GetModuleHandleA(nullptr);
  char sid[256] = "";
  {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    char* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(((TOKEN_USER*)buffer)->User.Sid, &text));
    lstrcpyA(sid, text);
    LocalFree(text);
  }
  TempDir menu;
  for (bool sameUser : {true, false}) {
    SCOPED_TRACE(sameUser ? "same user" : "another user");
    RegDeleteKeyA(HKEY_CURRENT_USER, userKey);
    PlantJournalKey(inst_.path(), {}, {});
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, JOURNAL_KEY, 0, KEY_SET_VALUE, &key));
    auto set = [&](const char* name, const std::string& text) {
      RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
    };
    set("RegFolder", inst_.path());
    set("RegVersion", "1.2.3.4");
    set("RegNavigator", "");
    set("RegExplorer", "");
    set("RegReadme", "");
    set("RegUser", sameUser ? sid : "S-1-5-21-1-2-3-1001");
    set("RegMenu", menu.path() + "Zephyron!");
    DWORD size = 77;
    RegSetValueExA(key, "RegSize", 0, REG_DWORD, (const BYTE*)&size, sizeof size);
    RegCloseKey(key);
    ASSERT_TRUE(WriteWholeFile(JournalFile(), Text("K \r\n")));
    MessageScript none;
    EXPECT_TRUE(RecoverInterruptedRun());
    EXPECT_FALSE(HasJournalKey());
    char text[MAX_PATH] = "";
    DWORD length = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayVersion", RRF_RT_REG_SZ, nullptr,
                                          text, &length));
    EXPECT_STREQ("1.2.3.4", text);
    length = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, uninstallKey, "UninstallString", RRF_RT_REG_SZ, nullptr,
                                          text, &length));
    EXPECT_EQ("\"" + inst_.file("NpU32.exe") + "\"", std::string(text));
    length = sizeof text;
    LONG user = RegGetValueA(HKEY_CURRENT_USER, userKey, "CurDir", RRF_RT_REG_SZ, nullptr, text, &length);
    EXPECT_EQ(sameUser, user == ERROR_SUCCESS);
    EXPECT_TRUE(FileExists(menu.path() + "Zephyron!\\Uninstall Zephyron!.lnk"));
    // Made as links: the machine key says so, as after a silent run.
    length = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Tovan\\Zephyron\\1.0", "StartMenu",
                                          RRF_RT_REG_SZ, nullptr, text, &length));
    EXPECT_STREQ("links", text);
    DeleteFileA((menu.path() + "Zephyron!\\Uninstall Zephyron!.lnk").c_str());
    RemoveDirectoryA((menu.path() + "Zephyron!").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, uninstallKey);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, userKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tovan\\Zephyron\\1.0");
}

// A run killed between its shared counts and its commit: the next start
// puts back the counts that it journalled under the key (a count it made
// goes, one it raised falls back), and only those of files below its roots.
TEST_F(TargetsTest, SharedCountsOfARunKilledBeforeItsCommitArePutBack) {
  TempDir plugins;
  const std::string raised = plugins.path() + "raised.dll", made = plugins.path() + "made.dll",
                    elsewhere = "C:\\elsewhere\\foreign.dll";
  PlantJournalKey(inst_.path(), {plugins.path()}, {});
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, JOURNAL_KEY, 0, KEY_SET_VALUE, &key));
  std::string counts = Multi({"U00000002" + raised, "U--------" + made, "U00000005" + elsewhere});
  RegSetValueExA(key, "Counts", 0, REG_MULTI_SZ, (const BYTE*)counts.data(), (DWORD)counts.size());
  RegCloseKey(key);
  ASSERT_TRUE(WriteSharedCount(raised.c_str(), 3, nullptr));
  ASSERT_TRUE(WriteSharedCount(made.c_str(), 1, nullptr));
  ASSERT_TRUE(WriteSharedCount(elsewhere.c_str(), 6, nullptr));
  ASSERT_TRUE(WriteWholeFile(JournalFile(), Text("N " + inst_.file("npsa32.exe") + "\r\n")));
  MessageScript none;
  EXPECT_TRUE(RecoverInterruptedRun());
  EXPECT_FALSE(HasJournalKey());
  DWORD count = 0;
  EXPECT_TRUE(ReadSharedCount(raised.c_str(), &count));
  EXPECT_EQ(2u, count);
  EXPECT_FALSE(ReadSharedCount(made.c_str(), &count));
  EXPECT_TRUE(ReadSharedCount(elsewhere.c_str(), &count));
  EXPECT_EQ(6u, count) << "a count outside the run's roots";
  DeleteSharedCount(raised.c_str());
  DeleteSharedCount(elsewhere.c_str());
  DeleteSharedCountsKeyIfEmpty();
}

// A kept journal that cannot be written again stays as it was, with its key.
TEST_F(TargetsTest, JournalThatCannotBeRewrittenKeepsItsKey) {
  const std::string path = inst_.file("npsa32.exe");
  ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
  BeginTargets();
  ASSERT_TRUE(Write(path, "the run's"));
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  // Another process reads the journal: it cannot be replaced.
  HANDLE reader = CreateFileA(JournalFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  {
    MessageScript boxes({IDOK});
    RollBackTargets();
  }
  CloseHandle(reader);
  CloseHandle(held);
  EXPECT_TRUE(FileExists(JournalFile()));
  EXPECT_TRUE(HasJournalKey());
  MessageScript none;
  EXPECT_TRUE(RecoverInterruptedRun());
  EXPECT_EQ(Text("the user's"), Contents(path));
  EXPECT_FALSE(HasJournalKey());
}

}  // namespace
#endif
