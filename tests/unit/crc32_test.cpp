// The setup program's own CRC-32 against published check values and, on the
// host, against zlib's crc32 over random data of every alignment and length
// class that the slicing loop treats differently.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "archive/crc32.h"
#include "common/memory.h"
#ifndef _WIN32
#include "host/faults.h"
#endif
#if !defined(_WIN32) && __has_include(<zlib.h>)
#include <zlib.h>
#define HAVE_ZLIB 1
#endif

namespace {

class Crc32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = CreateCrc32Table(&block_);
    ASSERT_NE(nullptr, table_);
  }
  void TearDown() override { FreeGlobalBlock(&block_); }
  DWORD Of(const std::string& s) { return UpdateCrc32(table_, 0, (const BYTE*)s.data(), (DWORD)s.size()); }

  HGLOBAL block_ = nullptr;
  const DWORD* table_ = nullptr;
};

}  // namespace

TEST_F(Crc32Test, KnownValues) {
  struct { const char* text; DWORD crc; } cases[] = {
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"123456789", 0xCBF43926u},  // the check value of this CRC's catalogue entry
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.crc, Of(c.text));
  }
  // 32 zero bytes and 32 0xFF bytes.
  EXPECT_EQ(0x190A55ADu, Of(std::string(32, '\0')));
  EXPECT_EQ(0xFF6CAB0Bu, Of(std::string(32, '\xFF')));
}

TEST_F(Crc32Test, ChainsAcrossPieces) {
  std::string text = "The quick brown fox jumps over the lazy dog";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    DWORD crc = UpdateCrc32(table_, 0, (const BYTE*)text.data(), (DWORD)cut);
    crc = UpdateCrc32(table_, crc, (const BYTE*)text.data() + cut, (DWORD)(text.size() - cut));
    EXPECT_EQ(0x414FA339u, crc) << "cut at " << cut;
  }
}

#ifndef _WIN32
TEST(Crc32Table, NoMemoryGivesNoTableAndNoBlock) {
  hostfaults::Reset();
  hostfaults::FailAlloc(1);
  HGLOBAL block = nullptr;
  EXPECT_EQ(nullptr, CreateCrc32Table(&block));
  hostfaults::Reset();
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(0, hostfaults::LiveGlobalBlocks());
}
#endif

#ifdef HAVE_ZLIB
TEST_F(Crc32Test, MatchesZlibOnRandomData) {
  std::mt19937 random(23);
  std::vector<BYTE> data(1 << 20);
  for (BYTE& b : data) b = (BYTE)random();
  // Every start alignment, lengths below, at and around the 8-byte step,
  // and large ones.
  std::vector<size_t> lengths = {0, 1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 4095, 32768, 65531, data.size() - 8};
  for (int i = 0; i < 200; ++i) lengths.push_back(random() % (data.size() - 8));
  for (size_t length : lengths) {
    for (size_t start = 0; start < 8; ++start) {
      uLong expected = crc32(0, data.data() + start, (uInt)length);
      ASSERT_EQ(expected, UpdateCrc32(table_, 0, data.data() + start, (DWORD)length))
          << "start " << start << ", length " << length;
    }
  }
  // A running value taken up from zlib's, and the other way round.
  uLong half = crc32(0, data.data(), 1000);
  EXPECT_EQ(crc32(half, data.data() + 1000, 5000), UpdateCrc32(table_, (DWORD)half, data.data() + 1000, 5000));
}
#endif
