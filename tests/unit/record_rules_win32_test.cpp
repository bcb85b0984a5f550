// What an uninstaller's record may steer, judged on the file system and the
// shared-file counts as they are: the rules that the setup program applies to
// the texts it carries forward and the uninstaller to the texts it reads.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/directory.h"
#include "archive/record_rules.h"
#include "common/setup_state.h"
#include "common/shared_dlls.h"
#include "test_support.h"

namespace {

std::string NoSlash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

class RecordRulesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    system_ = system;
    // The directory: the shared runtime, the plug-in and a program file.
    const std::vector<std::pair<WORD, std::string>> entries = {
        {0x2016, "kdrs32.dll"}, {0x2010, "npkdr32.dll"}, {0x2010, "npsa32.exe"}};
    for (const auto& [flags, name] : entries) {
      size_t at = directory_.size();
      directory_.resize(at + RecordSizeFor(flags, (DWORD)name.size()));
      WriteDirectoryRecord(directory_.data() + at, flags, 1, name.c_str(), 0x00010004, 0, 0, 0);
    }
  }
  void TearDown() override {
    for (const std::string& path : counted_) DeleteSharedCount(path.c_str());
    DeleteSharedCountsKeyIfEmpty();
    FreePathBuffers();
  }
  // A record of that directory with these trailer texts.
  UninstallRecord Record(const std::vector<std::string>& texts) {
    texts_.clear();
    for (const std::string& t : texts) texts_.insert(texts_.end(), t.c_str(), t.c_str() + t.size() + 1);
    UninstallRecord r = {directory_.data(), (DWORD)directory_.size(), 3, texts_.data(), (DWORD)texts_.size()};
    return r;
  }
  void Count(const std::string& path) {
    ASSERT_TRUE(WriteSharedCount(path.c_str(), 1, nullptr));
    counted_.push_back(path);
  }

  TempDir inst_, other_;
  std::string system_;
  std::vector<BYTE> directory_, texts_;
  std::vector<std::string> counted_;
};

TEST_F(RecordRulesTest, CountedFileIsTheRecordsSharedFileWhereItMayLieWithACount) {
  const std::string plugins = other_.file("Plugins"), stray = inst_.file("Plugins");
  ASSERT_TRUE(CreateDirectoryA(plugins.c_str(), nullptr));
  UninstallRecord record = Record({"P" + plugins});
  struct Case {
    std::string path;
    bool count, holds;
  } cases[] = {
      {system_ + "\\kdrs32.dll", true, true},
      {inst_.file("kdrs32.dll"), true, true},  // the install folder, when the service names no other
      {other_.file("kdrs32.dll"), true, false},
      {system_ + "\\KDRS32.DLL", false, true},  // the same value: registry names ignore case
      {system_ + "\\npsa32.exe", true, false},  // a program file is no shared file
      {system_ + "\\other.dll", true, false},
      {plugins + "\\npkdr32.dll", true, true},
      {stray + "\\npkdr32.dll", true, false},  // no Plugins folder of the record
      {system_ + "\\npkdr32.dll", true, false},
  };
  for (const Case& c : cases)
    if (c.count) Count(c.path);
  char scratch[PATH_SIZE];
  for (const Case& c : cases)
    EXPECT_EQ(c.holds, CountedFileHolds(&record, inst_.path().c_str(), c.path.c_str(), scratch) != FALSE) << c.path;
  // Without its count nothing holds.
  for (const std::string& path : counted_) DeleteSharedCount(path.c_str());
  EXPECT_FALSE(CountedFileHolds(&record, inst_.path().c_str(), (system_ + "\\kdrs32.dll").c_str(), scratch));
}

TEST_F(RecordRulesTest, PluginsFolderHoldsAPlugInThatTheRecordCounted) {
  const std::string plugins = other_.file("Plugins"), copy = plugins + "\\npkdr32.dll";
  ASSERT_TRUE(CreateDirectoryA(plugins.c_str(), nullptr));
  char path[PATH_SIZE];
  EXPECT_FALSE(PluginsFolderHolds(plugins.c_str(), path)) << "no copy there";
  ASSERT_TRUE(WriteWholeFile(copy, {'p'}));
  EXPECT_TRUE(PluginsFolderHolds(plugins.c_str(), path));
  EXPECT_EQ(copy, std::string(path));
  UninstallRecord marked = Record({"P" + plugins, "S" + copy}), unmarked = Record({"P" + plugins});
  EXPECT_FALSE(PluginsFolderCounted(&marked, plugins.c_str(), path)) << "marked, but no count";
  Count(copy);
  EXPECT_TRUE(PluginsFolderCounted(&marked, plugins.c_str(), path));
  EXPECT_FALSE(PluginsFolderCounted(&unmarked, plugins.c_str(), path)) << "counted, but not by this record";
}

TEST_F(RecordRulesTest, CreatedFolderOnTheInstallFoldersWay) {
  const std::string dir = inst_.path(), folder = NoSlash(dir);
  ASSERT_TRUE(CreateDirectoryA(inst_.file("sub").c_str(), nullptr));
  const std::string parent = folder.substr(0, folder.rfind('\\'));
  struct Case {
    std::string folder;
    bool holds;
  } cases[] = {
      {folder, true},          {folder + "\\sub", true},       {folder + "\\sub\\deeper", true},
      {parent, true},          {folder + "x", false},          {NoSlash(other_.path()), false},
      {"relative\\dir", false}, {folder + "\\..\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.holds, CreatedFolderHolds(dir.c_str(), c.folder.c_str()) != FALSE) << c.folder;
}

TEST_F(RecordRulesTest, InstalledNameJoinedOnlyWhenItFits) {
  char path[PATH_SIZE];
  EXPECT_TRUE(JoinInstalledName(inst_.path().c_str(), "sub\\a.dll", path));
  EXPECT_EQ(inst_.file("sub\\a.dll"), std::string(path));
  const std::string longName(PATH_SIZE - inst_.path().size(), 'n');
  EXPECT_FALSE(JoinInstalledName(inst_.path().c_str(), longName.c_str(), path));
  EXPECT_STREQ("", path) << "a name that does not fit names no file";
}

}  // namespace
#endif
