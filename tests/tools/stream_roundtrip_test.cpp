// pack-stream's core over a table of inputs and levels: the product's decoder
// must give every input back, and the packed size must stay within 0.1 % of
// libdeflate's own raw output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "product_codec.h"
#include "stream_packer.h"

using namespace setuppack;

namespace {

struct Input {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> Runs() {
  std::vector<uint8_t> b;
  std::vector<uint8_t> r = fixtures::RandomBytes(4000, 3);
  for (size_t i = 0; b.size() < 200000; ++i) b.insert(b.end(), 1 + r[i % r.size()] * 2, r[(i + 1) % r.size()]);
  return b;
}

// A real PE file when one is at hand (Wine's DLLs), else the generated one.
Input SomePe() {
  for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/wine/i386-windows"}) {
    std::string path = std::string(dir) + "/comctl32.dll";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return {"wine comctl32.dll", fixtures::ReadFile(path)};
  }
  fixtures::PeOptions o;
  o.bodyBytes = 300000;
  return {"generated PE", fixtures::MakePe(o)};
}

std::vector<Input> Inputs() {
  std::vector<Input> in = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"32767 bytes of text", fixtures::TextBytes(32767)},
      {"32768 bytes of text", fixtures::TextBytes(32768)},
      {"32769 bytes of text", fixtures::TextBytes(32769)},
      {"65536 bytes of text", fixtures::TextBytes(65536)},
      {"incompressible 200000 bytes", fixtures::RandomBytes(200000, 11)},
      {"long runs", Runs()},
      {"one value 300000 times", std::vector<uint8_t>(300000, 0xAA)},
      {"300000 bytes of text", fixtures::TextBytes(300000)},
  };
  // Literal-only data (no 3-byte string repeats), where blocks carry no distance codes.
  std::vector<uint8_t> literals;
  for (int a = 0; a < 40; ++a)
    for (int b = 0; b < 40; ++b) literals.insert(literals.end(), {(uint8_t)('0' + a), (uint8_t)('0' + b), (uint8_t)(a * b)});
  in.push_back({"few repeats", literals});
  in.push_back(SomePe());
  return in;
}

}  // namespace

TEST(StreamRoundTrip, EveryInputAtSeveralLevels) {
  for (const Input& input : Inputs()) {
    for (int level : {1, 6, 9, 12}) {
      SCOPED_TRACE(input.name + ", level " + std::to_string(level));
      PackedStream p = PackStream(input.data.data(), input.data.size(), level);
      std::vector<uint8_t> decoded;
      DecodeReport r = DecodeInMemory(p.bytes.data(), p.bytes.size(), &decoded);
      ASSERT_EQ(r.result, 0);
      EXPECT_EQ(r.inputLeft, 0u);
      EXPECT_TRUE(decoded == input.data);
      // Stored blocks shrink by two bytes, every block grows by a header bit;
      // small streams may differ by a couple of bytes either way.
      double allowed = std::max(0.001 * (double)p.rawDeflateSize, 3.0);
      EXPECT_LE((double)p.bytes.size(), (double)p.rawDeflateSize + allowed);
      EXPECT_EQ(p.stats.reencodedBlocks, 0u) << "libdeflate's blocks should all be usable as they are";
    }
  }
}

TEST(StreamRoundTrip, IncompressibleDataBecomesStoredBlocksTwoBytesShorterEach) {
  std::vector<uint8_t> data = fixtures::RandomBytes(200000, 5);
  PackedStream p = PackStream(data.data(), data.size(), 12);
  ASSERT_GT(p.stats.storedBlocks, 0u);
  EXPECT_EQ(p.stats.dynamicBlocks + p.stats.fixedBlocks, 0u);
  EXPECT_LE(p.bytes.size() + 2 * p.stats.storedBlocks, p.rawDeflateSize + p.stats.storedBlocks);
}

TEST(StreamRoundTrip, CheckCatchesStreamsThatDoNotGiveTheDataBack) {
  std::vector<uint8_t> data = fixtures::TextBytes(5000);
  PackedStream p = PackStream(data.data(), data.size(), 12);
  EXPECT_EQ(CheckPackedStream(p.bytes, data.data(), data.size()), "");
  std::vector<uint8_t> other = data;
  other[1234] ^= 1;
  EXPECT_NE(CheckPackedStream(p.bytes, other.data(), other.size()).find("offset 1234"), std::string::npos);
  std::vector<uint8_t> longer = p.bytes;
  longer.push_back(0);
  EXPECT_NE(CheckPackedStream(longer, data.data(), data.size()).find("not part of the stream"), std::string::npos);
  std::vector<uint8_t> broken = p.bytes;
  broken[0] = (uint8_t)((broken[0] & 0xF0) | 0x01);  // block type 1
  EXPECT_NE(CheckPackedStream(broken, data.data(), data.size()).find("result 2"), std::string::npos);
}
