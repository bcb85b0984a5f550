// Tilde names, the deferred replacement list and its commit and discard,
// and the locator search in a program image.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "archive/payload_marker.h"
#include "engine/replace_list.h"
#include "test_support.h"
#ifndef _WIN32
#include "host/faults.h"
#endif

// MakeTildeName works in place: for a known type the first letter of the extension becomes a tilde
// and the result is 0; otherwise the path stays as it was and the result is 1. The extension must
// match in full, so dllx is refused, and a dot in a directory name does not count.
TEST(TildeNames, Conversions) {
  struct { const char* in; int tildeResult; const char* tilde; } cases[] = {
    {"C:\\WINDOWS\\SYSTEM\\kdrs32.dll", 0, "C:\\WINDOWS\\SYSTEM\\kdrs32.~ll"},
    {"KDRS32.DLL", 0, "KDRS32.~ll"},
    {"a.b.drv", 0, "a.b.~rv"},
    {"x.wnd", 0, "x.~nd"}, {"x.386", 0, "x.~86"}, {"x.EXE", 0, "x.~xe"}, {"x.reg", 0, "x.~eg"}, {"x.tlb", 0, "x.~lb"},
    {"C:\\dir.dll\\readme", 1, "C:\\dir.dll\\readme"},
    {"a.cox", 1, "a.cox"}, {"a.txt", 1, "a.txt"}, {"a.bmp", 1, "a.bmp"}, {"a.ini", 1, "a.ini"}, {"noext", 1, "noext"},
    {"a.dllx", 1, "a.dllx"},
  };
  for (auto& c : cases) {
    char path[PATH_SIZE];
    strcpy(path, c.in);
    EXPECT_EQ(c.tildeResult, MakeTildeName(path)) << c.in;
    EXPECT_STREQ(c.tilde, path) << c.in;
  }
  // The way back takes the real extension from the table, so capitals are lost there: KDRS32.~LL
  // becomes KDRS32.dll. A path without a tilde extension gives 1 and is left alone.
  struct { const char* in; int result; const char* real; } back[] = {
    {"C:\\WINDOWS\\SYSTEM\\kdrs32.~ll", 0, "C:\\WINDOWS\\SYSTEM\\kdrs32.dll"},
    {"KDRS32.~LL", 0, "KDRS32.dll"},
    {"kdrs32.dll", 1, "kdrs32.dll"},
  };
  for (auto& c : back) {
    char path[PATH_SIZE];
    strcpy(path, c.in);
    EXPECT_EQ(c.result, MakeRealName(path)) << c.in;
    EXPECT_STREQ(c.real, path) << c.in;
  }
}

namespace {
// Splits a list of zero-terminated strings that ends with an empty string. A null list gives an
// empty vector.
std::vector<std::string> Entries(const char* list) {
  std::vector<std::string> out;
  for (const char* e = list; e && *e; e += strlen(e) + 1) out.push_back(e);
  return out;
}
}  // namespace

// The duplicate in capitals also returns 0: an entry that is already listed is a success, and the
// first spelling stays.
TEST(StringList, AddsInOrderAndIgnoresCaseDuplicates) {
  HGLOBAL h = nullptr;
  char* list = nullptr;
  ASSERT_EQ(0, AddToStringList(&h, &list, "c:\\sys\\a.~ll"));
  EXPECT_EQ(262u, GlobalSize(h));
  ASSERT_EQ(0, AddToStringList(&h, &list, "C:\\SYS\\A.~LL"));
  ASSERT_EQ(0, AddToStringList(&h, &list, "c:\\sys\\b.~ll"));
  EXPECT_EQ((std::vector<std::string>{"c:\\sys\\a.~ll", "c:\\sys\\b.~ll"}), Entries(list));
  FreeGlobalBlock(&h);
}

// Two bounds are hit exactly. The first entry needs 0 + 259 + 3 = 262 bytes and fills the first
// block. After the third one 1300 bytes are used, so one more letter needs 1304 and the block
// grows from 1302 to 2342.
TEST(StringList, GrowsWhenUsedPlusLengthPlusThreeExceedsTheSize) {
  HGLOBAL h = nullptr;
  char* list = nullptr;
  std::string first(259, 'a');  // fits the first block without growth
  ASSERT_EQ(0, AddToStringList(&h, &list, first.c_str()));
  EXPECT_EQ(262u, GlobalSize(h));
  // used = 260; an entry of length 0 would need 263 > 262 -> growth.
  std::string second(1, 'b');
  ASSERT_EQ(0, AddToStringList(&h, &list, second.c_str()));
  EXPECT_EQ(262u + 1040u, GlobalSize(h));
  // used = 262; the block now holds 1302: an entry of 1037 fits exactly (262 + 1037 + 3 = 1302).
  std::string third(1037, 'c');
  ASSERT_EQ(0, AddToStringList(&h, &list, third.c_str()));
  EXPECT_EQ(1302u, GlobalSize(h));
  std::string fourth(1, 'd');
  ASSERT_EQ(0, AddToStringList(&h, &list, fourth.c_str()));
  EXPECT_EQ(1302u + 1040u, GlobalSize(h));
  EXPECT_EQ((std::vector<std::string>{first, second, third, fourth}), Entries(list));
  FreeGlobalBlock(&h);
}

#ifndef _WIN32
// FailAlloc takes the number of the call that is to fail, counted from the reset, so AllocCalls()
// + 1 means the next one. Growth must not release the old block before the larger one exists;
// otherwise the files already listed could be neither committed nor discarded.
TEST(StringList, FailedGrowthKeepsTheOldList) {
  hostfaults::Reset();
  HGLOBAL h = nullptr;
  char* list = nullptr;
  hostfaults::FailAlloc(1);
  EXPECT_EQ(37, AddToStringList(&h, &list, "x"));
  EXPECT_EQ(nullptr, h);
  std::string big(259, 'a');
  ASSERT_EQ(0, AddToStringList(&h, &list, big.c_str()));
  hostfaults::FailAlloc(hostfaults::AllocCalls() + 1);
  EXPECT_EQ(37, AddToStringList(&h, &list, "more"));
  EXPECT_EQ((std::vector<std::string>{big}), Entries(list));
  EXPECT_EQ(262u, GlobalSize(h));
  FreeGlobalBlock(&h);
  hostfaults::Reset();
}
#endif

namespace {
// State is global, so the list has to be freed after each test. TearDown also runs where the list
// was never created, with a null ReplaceBlock.
class Replacements : public testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    ASSERT_TRUE(WriteWholeFile(dir.file(name), std::vector<unsigned char>(content.begin(), content.end())));
  }
  std::string Read(const std::string& name) {
    std::vector<unsigned char> b;
    if (!ReadWholeFile(dir.file(name), &b)) return "<missing>";
    return std::string(b.begin(), b.end());
  }
  void TearDown() override { FreeGlobalBlock(&State.ReplaceBlock); }
  TempDir dir;
};
}  // namespace

// The list holds tilde names alone; the final name is derived from each at commit. One entry
// replaces an old file and the other has no file to replace, and both must end under the real name
// with no tilde file left.
TEST_F(Replacements, CommitReplacesEachFileAndDiscardDeletesTildeFiles) {
  Write("a.dll", "old a");
  Write("a.~ll", "new a");
  Write("b.~rv", "new b");  // no real file yet
  ASSERT_EQ(0, AddReplacement(dir.file("a.~ll").c_str()));
  ASSERT_EQ(0, AddReplacement(dir.file("b.~rv").c_str()));
  CommitReplacements();
  EXPECT_EQ("new a", Read("a.dll"));
  EXPECT_EQ("new b", Read("b.drv"));
  EXPECT_FALSE(FileExists(dir.file("a.~ll")));
  EXPECT_FALSE(FileExists(dir.file("b.~rv")));
}

// Discard deletes the listed tilde file and leaves the real one alone, which works because the old
// component is not touched before the commit.
TEST_F(Replacements, DiscardLeavesTheOldComponents) {
  Write("a.dll", "old a");
  Write("a.~ll", "new a");
  ASSERT_EQ(0, AddReplacement(dir.file("a.~ll").c_str()));
  DiscardReplacements();
  EXPECT_EQ("old a", Read("a.dll"));
  EXPECT_FALSE(FileExists(dir.file("a.~ll")));
}

TEST_F(Replacements, NothingListedDoesNothing) {
  CommitReplacements();
  DiscardReplacements();
  EXPECT_EQ(nullptr, State.ReplaceBlock);
}

#ifndef _WIN32
TEST_F(Replacements, ComponentInUseIsReplacedAtTheNextRestart) {
  hostfaults::Reset();
  Write("a.dll", "old a");
  Write("a.~ll", "new a");
  ASSERT_EQ(0, AddReplacement(dir.file("a.~ll").c_str()));
  hostfaults::FailMove(1);
  CommitReplacements();
  EXPECT_EQ("old a", Read("a.dll"));  // never deleted before its successor takes over
  EXPECT_EQ(dir.file("a.~ll") + "|" + dir.file("a.dll") + "\n", hostfaults::PendingRenames());
  hostfaults::Reset();
}

// A component that can be replaced neither now nor at the restart fails the
// commit and is named; its successor is deleted, the old one stays, and the
// rest of the commit stands.
TEST_F(Replacements, ComponentThatCanNeitherBeRenamedNorScheduledFailsTheCommit) {
  hostfaults::Reset();
  ASSERT_TRUE(CreatePathBuffers());
  Write("a.dll", "old a");
  Write("a.~ll", "new a");
  Write("b.~rv", "new b");
  ASSERT_EQ(0, AddReplacement(dir.file("a.~ll").c_str()));
  ASSERT_EQ(0, AddReplacement(dir.file("b.~rv").c_str()));
  hostfaults::FailMove(1);
  hostfaults::FailSchedule(true);
  EXPECT_EQ(ERR_NOT_REPLACED, CommitReplacements());
  EXPECT_EQ(dir.file("a.dll"), std::string(State.ErrorPath));
  EXPECT_EQ("old a", Read("a.dll"));
  EXPECT_FALSE(FileExists(dir.file("a.~ll")));
  EXPECT_EQ("new b", Read("b.drv"));
  EXPECT_EQ("", std::string(hostfaults::PendingRenames()));
  hostfaults::Reset();
  FreePathBuffers();
}
#endif

// The result points behind the six marker bytes, where the locator fields begin: a marker at 13
// gives 19. One at 58 in 64 bytes gives 64, a pointer to the end that must not be read without a
// further length check.
TEST(PayloadMarkerSearch, FindsTheFirstMarkerAtAnyPosition) {
  const unsigned char marker[] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
  struct Case {
    const char* what;
    std::vector<int> markersAt;
    size_t length;
    int expected;  // offset of the byte behind the found marker, -1 for none
  } cases[] = {
    {"odd position", {13}, 64, 19},
    {"very end", {58}, 64, 64},
    {"two markers: the first", {7, 30}, 64, 13},
    {"none", {}, 64, -1},
    {"shorter than a marker", {}, 5, -1},
    {"empty", {}, 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> image(c.length, 0x11);
    for (int at : c.markersAt) memcpy(image.data() + at, marker, 6);
    BYTE* found = FindPayloadMarker(image.data(), (DWORD)image.size());
    if (c.expected < 0) EXPECT_EQ(nullptr, found) << c.what;
    else EXPECT_EQ(image.data() + c.expected, found) << c.what;
  }
  // A 16-bit match with the wrong 32-bit part is skipped, one byte at a time:
  // 77 77 77 67 54 29 48 holds the marker at offset 1.
  std::vector<unsigned char> tricky = {0x77, 0x77, 0x77, 0x67, 0x54, 0x29, 0x48, 0};
  EXPECT_EQ(tricky.data() + 7, FindPayloadMarker(tricky.data(), (DWORD)tricky.size()));
}

#include "engine/shared_decision.h"

// A newer copy is kept whatever the bits say, and the same version is kept when it is in use
// anywhere. Otherwise the question is asked if the find result equals the in-use bit exactly; with
// a further bit set, such as 0x3 or 0x6, the component is written without asking. Where no copy
// exists the comparison is passed as -1.
TEST(SharedComponentDecision, OutcomeTable) {
  const DWORD kNotDest = 0x1, kInUse = 0x2;
  struct { BOOL copy; int comparison; DWORD find; SharedOutcome outcome; const char* what; } cases[] = {
    {FALSE, -1, 0, SHARED_WRITE, "no copy anywhere"},
    {FALSE, -1, kNotDest, SHARED_WRITE, "no copy, not in the destination"},
    {FALSE, -1, kInUse, SHARED_ASK_IN_USE, "no copy found but in use"},
    {TRUE, VERSION_PRESENT_NEWER, 0, SHARED_KEEP, "newer present"},
    {TRUE, VERSION_PRESENT_NEWER, kInUse, SHARED_KEEP, "newer present and in use"},
    {TRUE, VERSION_SAME, kInUse, SHARED_KEEP, "same version in use"},
    {TRUE, VERSION_SAME, kInUse | kNotDest, SHARED_KEEP, "same version in use elsewhere"},
    {TRUE, VERSION_SAME, 0, SHARED_WRITE, "same version, not in use"},
    {TRUE, VERSION_WRITE, kInUse, SHARED_ASK_IN_USE, "older copy in use in the destination"},
    {TRUE, VERSION_WRITE, kInUse | kNotDest, SHARED_WRITE, "older copy in use elsewhere"},
    {TRUE, VERSION_WRITE, kNotDest, SHARED_WRITE, "older copy elsewhere"},
    {TRUE, VERSION_WRITE, 0, SHARED_WRITE, "older copy"},
    {TRUE, VERSION_WRITE, 0x4 | kInUse, SHARED_WRITE, "buffer too small with in use: not exactly in use"},
  };
  for (auto& c : cases) EXPECT_EQ(c.outcome, DecideSharedComponent(c.copy, c.comparison, c.find)) << c.what;
}
