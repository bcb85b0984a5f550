// The pure rules of the choice pages and discovery: path shortening for the
// browser labels, the free-space arithmetic, the space the payload needs and
// the form an install directory must have.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "archive/directory.h"
#include "choices/rules.h"
#include "common/setup_state.h"
#include "common/paths.h"

namespace {
std::string Shortened(std::string path, int limit = 40) {
  std::vector<char> buffer(PATH_SIZE, 0);
  path.copy(buffer.data(), path.size());
  ShortenPath(buffer.data(), limit);
  return buffer.data();
}
}  // namespace

TEST(ShortenPath, Cases) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
    // The middle directories give way; the head keeps what fits before the tail.
    {"C:\\Program Files\\Netscape\\Navigator\\Program", "C:\\Program Files\\Netscape\\...\\Program"},
    {"C:\\Program Files\\Microsoft Internet\\Explorer", "C:\\Program Files\\...\\Explorer"},
    // The test is made before the head grows, so the result may exceed 40.
    {"D:\\Applications\\Internet Tools\\Web Browsers\\Netscape Navigator\\Program",
     "D:\\Applications\\Internet Tools\\...\\Program"},
    // Exactly 40 characters stay; 41 do not.
    {"C:\\Program Files\\Netscape\\Navigator\\Prog", "C:\\Program Files\\Netscape\\Navigator\\Prog"},
    {"C:\\Program Files\\Netscape\\Navigator\\Progr", "C:\\Program Files\\Netscape\\...\\Progr"},
    // A candidate whose position plus the tail reaches the limit stops the walk;
    // one short of it is still taken into the head.
    {"C:\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAA\\BBBB\\Program", "C:\\...\\Program"},
    {"C:\\AAAAAAAAAAAAAAAAAAAAAAAAAAAA\\BBBB\\Program", "C:\\AAAAAAAAAAAAAAAAAAAAAAAAAAAA\\...\\Program"},
    // A candidate less than 4 characters before the last backslash stops it.
    {"C:\\Program Files\\Netscape\\abc\\ProgramXYZW", "C:\\Program Files\\Netscape\\...\\ProgramXYZW"},
    {"C:\\Program Files\\Netscape\\ab\\ProgramXYZWV", "C:\\Program Files\\...\\ProgramXYZWV"},
    // A tail longer than the limit keeps only the first backslash as head.
    {"C:\\ab\\cd\\Netscape Navigator Gold Edition Program Directory",
     "C:\\...\\Netscape Navigator Gold Edition Program Directory"},
    // No backslash, only one, or first and last closer than 4: unchanged.
    {"NetscapeNavigatorProgramDirectoryWithoutAnySeparator", "NetscapeNavigatorProgramDirectoryWithoutAnySeparator"},
    {"C:\\NetscapeNavigatorProgramDirectoryWithOneSeparator", "C:\\NetscapeNavigatorProgramDirectoryWithOneSeparator"},
    {"C:\\ab\\NetscapeNavigatorProgramDirectoryLongName", "C:\\ab\\NetscapeNavigatorProgramDirectoryLongName"},
    {"C:\\abc\\NetscapeNavigatorProgramDirectoryLongName", "C:\\...\\NetscapeNavigatorProgramDirectoryLongName"},
    // A UNC path keeps its server and share while they fit.
    {"\\\\server\\share\\Applications\\Netscape\\Program", "\\\\server\\share\\Applications\\...\\Program"},
    {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, Shortened(c.path)) << c.path;
}

TEST(ShortenPath, OtherLimits) {
  EXPECT_EQ("C:\\...\\Program", Shortened("C:\\Program Files\\Netscape\\Program", 10));
  EXPECT_EQ("C:\\Program Files\\Netscape\\Program", Shortened("C:\\Program Files\\Netscape\\Program", 33));
  EXPECT_EQ("C:\\Program Files\\...\\Program", Shortened("C:\\Program Files\\Netscape\\Program", 32));
}

TEST(FreeKBFromClusters, Cases) {
  const DWORD G = 1u << 30;
  struct Case {
    DWORD bytesPerSector, sectorsPerCluster, freeClusters, kb;
  } cases[] = {
    {512, 8, 1000, 4000},            // 4 KB clusters
    {512, 64, 65535, 2097120},       // 32 KB clusters of a full FAT16 volume
    {512, 1, 3, 1},                  // 1.5 KB truncates
    {512, 1, 1, 0},
    {2048, 1, 0, 0},                 // a full volume
    {128, 1, 1000, 0},               // a cluster below 256 bytes counts nothing
    {384, 1, 1000, 250},             // 384 / 256 truncates to 1
    {512, 8, 10000000, 40000000},    // tens of GB, as Wine reports the host disk
    // Past 1 TiB the product of the 32-bit steps would wrap; it is carried on.
    {4096, 1, 1u << 28, G},          // 1 TiB
    {4096, 8, 1u << 26, 2 * G},      // 2 TiB in 32 KB clusters
    {512, 2, 0xFFFFFFFE, 0xFFFFFFFE},// just below 4 TiB: the largest exact count
    // From 4 TiB on the count stops short of "unknown".
    {512, 2, 0xFFFFFFFF, 0xFFFFFFFE},
    {4096, 1, 0xFFFFFFFF, 0xFFFFFFFE},
    {65536, 65536, 0xFFFFFFFF, 0xFFFFFFFE},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},  // the 64-bit product itself overflows
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.kb, FreeKBFromClusters(c.bytesPerSector, c.sectorsPerCluster, c.freeClusters))
        << c.bytesPerSector << " x " << c.sectorsPerCluster << " x " << c.freeClusters;
}

namespace {
struct Entry {
  WORD flags, sizeKB;
};
std::vector<BYTE> Directory(const std::vector<Entry>& entries) {
  std::vector<BYTE> block;
  int n = 0;
  for (const Entry& e : entries) {
    std::string name = "file" + std::to_string(n++) + ".dll";
    std::vector<BYTE> record(RecordSizeFor(e.flags, (DWORD)name.size()));
    WriteDirectoryRecord(record.data(), e.flags, e.sizeKB, name.c_str(), 0x00010000, 0, 100, 10);
    block.insert(block.end(), record.begin(), record.end());
  }
  block.resize(block.size() + 200, 0);
  return block;
}
}  // namespace

TEST(SumRequiredKB, RoundsEachInstalledFileToThirtyTwo) {
  struct Case {
    std::vector<Entry> entries;
    DWORD kb;
  } cases[] = {
    {{{0x10, 47}, {0x10, 168}, {0x16, 32}, {0x00, 0}, {RF_SUPPORT, 70}}, 64 + 192 + 32 + 0},
    {{{0x10, 1}}, 32},
    {{{0x10, 33}}, 64},
    {{{0x10, 65535}}, 65536},
    {{{RF_SUPPORT | 0x10, 500}}, 0},  // support wins over every other flag
    {{}, 0},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> block = Directory(c.entries);
    EXPECT_EQ(c.kb, SumRequiredKB(block.data(), (WORD)c.entries.size())) << c.entries.size() << " records";
  }
}

TEST(SumRequiredKB, WalksOnlyTheCountedRecords) {
  std::vector<BYTE> block = Directory({{0x10, 64}, {0x10, 64}, {0x10, 64}});
  EXPECT_EQ(128u, SumRequiredKB(block.data(), 2));
}

TEST(HasDirectoryForm, Cases) {
  struct Case {
    const char* text;
    BOOL accepted;
  } cases[] = {
    {"", FALSE},          {"D", FALSE},        {"Program", FALSE},    {"D:", FALSE},
    {"D:x", TRUE},        {"C:\\", TRUE},      {"C:\\Tovan", TRUE},   {"a:b", TRUE},
    {"ab:", FALSE},       {"\\x", FALSE},      {"\\\\", TRUE},        {"\\\\server\\share", TRUE},
    {"\\\\?", TRUE},      {":::", TRUE},       {"1:\\", TRUE},        {"C\\:", FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.accepted, HasDirectoryForm(c.text)) << '"' << c.text << '"';
}

TEST(AppendPath, RefusesWhatDoesNotFit) {
  std::vector<char> buffer(PATH_SIZE, 0);
  std::string head(249, 'a');
  head.copy(buffer.data(), head.size());
  EXPECT_TRUE(AppendPath(buffer.data(), "\\kdrsa.bin"));  // 259 characters
  EXPECT_EQ(259u, std::string(buffer.data()).size());
  EXPECT_FALSE(AppendPath(buffer.data(), "x"));
  EXPECT_EQ(head + "\\kdrsa.bin", buffer.data());
}
