// The targets of a run and the journal, against the real Win32 file system and
// registry under Wine: the records that the rollback and the commit walk, the
// journal file and its HKLM value, and the replay of a journal that a killed
// run left behind, which must touch nothing outside the folders it vouches for.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "common/memory.h"
#include "common/setup_state.h"
#include "engine/journal.h"
#include "engine/targets.h"
#include "test_support.h"

namespace {

typedef std::vector<BYTE> Bytes;
const char kJournalKey[] = "Software\\Tovan\\Zephyron";

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Contents(const std::string& path) {
  Bytes b;
  ReadWholeFile(path, &b);
  return b;
}
std::string JournalValue() {
  char value[MAX_PATH] = "";
  DWORD size = sizeof value;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  if (RegQueryValueExA(key, "Journal", nullptr, nullptr, (BYTE*)value, &size) != ERROR_SUCCESS) value[0] = 0;
  RegCloseKey(key);
  return value;
}
void SetJournalValue(const std::string& path) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                           &key, nullptr));
  RegSetValueExA(key, "Journal", 0, REG_SZ, (const BYTE*)path.c_str(), (DWORD)path.size() + 1);
  RegCloseKey(key);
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

// A restore that fails keeps the backup, names it, and keeps the journal.
TEST_F(TargetsTest, FailedRestoreKeepsTheBackupAndTheJournal) {
  const std::string path = inst_.file("npsa32.exe");
  ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
  BeginTargets();
  ASSERT_TRUE(FileExists(inst_.file("Install.jnl")));
  EXPECT_EQ(inst_.file("Install.jnl"), JournalValue());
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
  CloseHandle(held);
  EXPECT_EQ(Text("the user's"), Contents(inst_.file(backups[0])));
  EXPECT_TRUE(FileExists(inst_.file("Install.jnl")));
  EXPECT_EQ(inst_.file("Install.jnl"), JournalValue());
  // The next start puts it back.
  MessageScript none;
  RecoverInterruptedRun();
  EXPECT_EQ(Text("the user's"), Contents(path));
  EXPECT_FALSE(FileExists(inst_.file("Install.jnl")));
  EXPECT_EQ("", JournalValue());
}

TEST_F(TargetsTest, CommitRemovesTheJournalAndTheBackups) {
  const std::string path = inst_.file("npsa32.exe");
  ASSERT_TRUE(WriteWholeFile(path, Text("the user's")));
  BeginTargets();
  MessageScript none;
  ASSERT_TRUE(Write(path, "the run's"));
  CommitTargets();
  EXPECT_EQ(Text("the run's"), Contents(path));
  EXPECT_EQ(std::vector<std::string>{"npsa32.exe"}, Matching(inst_.path(), "*"));
  EXPECT_EQ("", JournalValue());
}

// The replay of a journal that a killed run left, one table row per entry
// kind; paths outside the folders that the journal vouches for stay as they
// are.
TEST_F(TargetsTest, ReplayOfAKilledRunsJournal) {
  TempDir outside, plugins;
  const std::string dir = inst_.path();
  auto line = [](char kind, const std::string& text) { return std::string(1, kind) + " " + text + "\r\n"; };
  struct Case {
    const char* what;
    bool committed;
    std::vector<std::pair<std::string, std::string>> before;  // files present
    std::vector<std::string> entries;                         // journal lines after the header
    std::vector<std::pair<std::string, std::string>> after;   // files expected ("" = absent)
  } cases[] = {
      {"created file deleted", false, {{dir + "new.dll", "run"}}, {line('N', dir + "new.dll")}, {{dir + "new.dll", ""}}},
      {"overwritten file restored", false, {{dir + "a.exe", "run"}, {dir + "bak1.tmp", "user"}},
       {line('B', dir + "bak1.tmp|" + dir + "a.exe"), line('W', dir + "a.exe")},
       {{dir + "a.exe", "user"}, {dir + "bak1.tmp", ""}}},
      {"backup never used is deleted", false, {{dir + "a.exe", "user"}, {dir + "bak2.tmp", "us"}},
       {line('B', dir + "bak2.tmp|" + dir + "a.exe")}, {{dir + "a.exe", "user"}, {dir + "bak2.tmp", ""}}},
      {"plug-in folder is vouched for", false, {{plugins.file("np.dll"), "run"}}, {line('N', plugins.file("np.dll"))},
       {{plugins.file("np.dll"), ""}}},
      {"outside the folders: untouched", false, {{outside.file("x.dll"), "other"}},
       {line('N', outside.file("x.dll")), line('N', dir + "..\\" + "x.dll")}, {{outside.file("x.dll"), "other"}}},
      {"backup outside: untouched", false, {{dir + "a.exe", "run"}, {outside.file("bak3.tmp"), "other"}},
       {line('B', outside.file("bak3.tmp") + "|" + dir + "a.exe"), line('W', dir + "a.exe")},
       {{dir + "a.exe", "run"}, {outside.file("bak3.tmp"), "other"}}},
      {"commit begun: renamed forward", true, {{dir + "k.~ll", "new"}, {dir + "k.dll", "old"}, {dir + "bak4.tmp", "o"}},
       {line('N', dir + "k.~ll"), line('S', dir + "k.~ll"), line('B', dir + "bak4.tmp|" + dir + "k.dll"),
        line('K', "")},
       {{dir + "k.dll", "new"}, {dir + "k.~ll", ""}, {dir + "bak4.tmp", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [path, text] : c.before) ASSERT_TRUE(WriteWholeFile(path, Text(text))) << path;
    std::string journal = line('D', dir) + line('P', plugins.path());
    for (const std::string& e : c.entries) journal += e;
    ASSERT_TRUE(WriteWholeFile(dir + "Install.jnl", Text(journal)));
    SetJournalValue(dir + "Install.jnl");
    MessageScript none;
    RecoverInterruptedRun();
    for (const auto& [path, text] : c.after) {
      if (text.empty())
        EXPECT_FALSE(FileExists(path)) << path;
      else
        EXPECT_EQ(Text(text), Contents(path)) << path;
    }
    EXPECT_FALSE(FileExists(dir + "Install.jnl"));
    EXPECT_EQ("", JournalValue());
    for (const auto& [path, text] : c.after) DeleteFileA(path.c_str());
    for (const auto& [path, text] : c.before) DeleteFileA(path.c_str());
  }
}

// A journal whose first line does not name its own folder vouches for
// nothing: it is left alone, and so is every file it names.
TEST_F(TargetsTest, JournalThatNamesAnotherFolderIsLeftAlone) {
  TempDir other;
  ASSERT_TRUE(WriteWholeFile(other.file("victim.dll"), Text("other")));
  std::string journal = "D " + other.path() + "\r\nN " + other.file("victim.dll") + "\r\n";
  ASSERT_TRUE(WriteWholeFile(inst_.file("Install.jnl"), Text(journal)));
  SetJournalValue(inst_.file("Install.jnl"));
  MessageScript none;
  RecoverInterruptedRun();
  EXPECT_TRUE(FileExists(other.file("victim.dll")));
  EXPECT_TRUE(FileExists(inst_.file("Install.jnl")));
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, "Journal");
    RegCloseKey(key);
  }
  DeleteFileA(inst_.file("Install.jnl").c_str());
}

}  // namespace
#endif
