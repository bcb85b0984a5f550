// The bit streams and the Huffman helpers under the rewriter.
#include <gtest/gtest.h>

#include <numeric>

#include "bit_stream.h"
#include "deflate_tables.h"
#include "huffman.h"

using namespace setuppack;

// Put sends a number from its lowest bit up, PutCode a code from its highest bit down. The first
// byte shows both: 13 gives the bits 1 0 1 1, the code 0x91 of 'a' starts with 1 0 0 1, and filled
// from the lowest bit these make 0x9D.
TEST(BitStream, WriterPacksLeastSignificantBitFirstAndReaderReadsItBack) {
  // The packed example "abc" in a fixed block: header 13, codes of a, b, c,
  // end of block; known bytes 9D 98 94 0C 00.
  BitWriter w;
  w.Put(13, 4);
  w.PutCode(0x30 + 'a', 8);
  w.PutCode(0x30 + 'b', 8);
  w.PutCode(0x30 + 'c', 8);
  w.PutCode(0, 7);
  // 4 + 3 * 8 + 7 = 35 bits, which take five bytes; the last one is filled up with zero bits.
  EXPECT_EQ(w.bitCount(), 35u);
  EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0x9D, 0x98, 0x94, 0x0C, 0x00}));

  BitReader r(w.bytes().data(), w.bytes().size());
  EXPECT_EQ(r.Bits(4), 13u);
  // Bits collects from the lowest bit up, so a code comes out mirrored and has to be reversed for
  // the comparison.
  EXPECT_EQ(ReverseBits(r.Bits(8), 8), 0x30u + 'a');
  EXPECT_EQ(r.position(), 12u);
  // Position 12 lies inside the second byte; aligning drops the remaining four bits and goes on at
  // byte 2.
  r.AlignToByte();
  EXPECT_EQ(r.bytePosition(), 2u);
  EXPECT_EQ(r.Bits(16), 0x0C94u);
  EXPECT_EQ(r.Bits(8), 0u);
  // The reads so far have used up all 40 bits, so one more bit must throw instead of yielding a
  // zero.
  EXPECT_THROW(r.Bits(1), BitStreamEnd);
}

TEST(BitStream, CopyBitsKeepsEveryBitAtAnyOffsetOnBothSides) {
  std::vector<uint8_t> src(64);
  // The factor is odd, so the 64 bytes all differ and a copy that is off by whole bytes shows up.
  for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)(i * 37 + 11);
  for (unsigned lead : {0u, 1u, 3u, 7u, 8u, 13u}) {
    for (uint64_t from : {0u, 1u, 5u, 8u, 9u, 31u}) {
      for (uint64_t n : {0u, 1u, 7u, 24u, 25u, 200u}) {
        BitWriter w;
        // The mask keeps just the low lead bits, for a lead of 3 the value 2; they shift the start
        // of the copy within the target byte.
        w.Put(0x5A5A5A5A & ((1u << lead) - 1), lead);
        w.CopyBits(src.data(), from, from + n);
        ASSERT_EQ(w.bitCount(), lead + n);
        BitReader out(w.bytes().data(), w.bytes().size()), in(src.data(), src.size());
        out.Bits(lead);
        in.Bits((unsigned)from);
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(out.Bit(), in.Bit()) << lead << " " << from << " " << n << " bit " << i;
      }
    }
  }
}

TEST(Huffman, CanonicalCodesFollowRfc1951) {
  // RFC 1951 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A..H.
  const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  // Codes count up within a length and double on the way to the next. The single 2-bit code is 0,
  // so the 3-bit codes start at (0 + 1) * 2 = 2 and run to 6, and the 4-bit codes start at (6 + 1)
  // * 2 = 14.
  std::vector<uint16_t> codes = CanonicalCodes(lengths, 8);
  EXPECT_EQ(codes, (std::vector<uint16_t>{2, 3, 4, 5, 6, 0, 14, 15}));
}

TEST(Huffman, CodeSetShapesAsTheProductTableBuilderSeesThem) {
  // A code of n bits takes 1/2^n of the code space, and the shape follows from the sum: {1, 2, 3,
  // 3} gives exactly 1, {1, 2} gives 3/4, {1, 2, 2, 3} gives 9/8. A lone 1-bit code has a shape of
  // its own, though its sum is only 1/2.
  struct Case {
    std::vector<uint8_t> lengths;
    CodeSetShape shape;
  } cases[] = {
      {{0, 0, 0}, CodeSetShape::Empty},
      {{}, CodeSetShape::Empty},
      {{1, 1}, CodeSetShape::Complete},
      {{0, 1, 0}, CodeSetShape::SingleShort},
      {{1, 2}, CodeSetShape::Incomplete},       // two distance codes of 1 and 2 bits
      {{2}, CodeSetShape::Incomplete},          // a single code, but longer than 1 bit
      {{1, 1, 1}, CodeSetShape::OverSubscribed},
      {{2, 2, 2, 2}, CodeSetShape::Complete},
      {{1, 2, 3, 3}, CodeSetShape::Complete},
      {{1, 2, 3}, CodeSetShape::Incomplete},
      {{1, 2, 2, 3}, CodeSetShape::OverSubscribed},
      {{16}, CodeSetShape::OverSubscribed},      // beyond what any table can hold
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyCodeSet(c.lengths.data(), c.lengths.size()), c.shape);
  uint8_t fixed[LITLEN_SYMBOLS], distance[DISTANCE_SYMBOLS];
  FixedLitLenLengths(fixed);
  FixedDistanceLengths(distance);
  EXPECT_EQ(ClassifyCodeSet(fixed, LITLEN_SYMBOLS), CodeSetShape::Complete);
  // Thirty codes of 5 bits fill 30 of 32 places.
  EXPECT_EQ(ClassifyCodeSet(distance, 30), CodeSetShape::Incomplete);  // the fixed distance set, accepted as a special case
}

TEST(Huffman, DecoderReadsEveryCodeAndRejectsTheUnusedSpace) {
  // Symbol 1 gets the code 0, symbol 0 gets 10 and symbol 2 gets 110, which leaves 111 without a
  // symbol.
  const uint8_t lengths[5] = {2, 1, 3, 0, 0};  // incomplete: 1 code of 3 bits free
  HuffmanDecoder d;
  ASSERT_TRUE(d.Build(lengths, 5));
  std::vector<uint16_t> codes = CanonicalCodes(lengths, 5);
  BitWriter w;
  for (int s : {0, 1, 2, 1}) w.PutCode(codes[(size_t)s], lengths[s]);
  w.PutCode(7, 3);  // the free code
  BitReader r(w.bytes().data(), w.bytes().size());
  EXPECT_EQ(d.Decode(r), 0);
  EXPECT_EQ(d.Decode(r), 1);
  EXPECT_EQ(d.Decode(r), 2);
  EXPECT_EQ(d.Decode(r), 1);
  EXPECT_EQ(d.Decode(r), -1);
  const uint8_t over[3] = {1, 1, 1};
  EXPECT_FALSE(d.Build(over, 3));
}

namespace {
// The size in bits of the coded data. The cast keeps the product from overflowing 32 bits; l needs
// a length for every entry of f.
uint64_t Cost(const std::vector<uint32_t>& f, const std::vector<uint8_t>& l) {
  uint64_t c = 0;
  for (size_t i = 0; i < f.size(); ++i) c += (uint64_t)f[i] * l[i];
  return c;
}
}  // namespace

TEST(Huffman, LimitedLengthsAreCompleteWithinTheLimitAndOptimal) {
  std::vector<std::vector<uint32_t>> sets = {
      {5, 9, 12, 13, 16, 45},                 // textbook example: total cost 224
      {1, 1, 2, 4, 8, 16, 32, 64, 128, 256},  // unlimited Huffman would need 9 bits
      {0, 7, 0, 0, 3},
      {3},
  };
  // Without a limit, 30 such frequencies would need codes of 29 bits, so both limits below have to
  // cut in.
  std::vector<uint32_t> fib = {1, 1};
  while (fib.size() < 30) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  sets.push_back(fib);  // Fibonacci frequencies: the deepest possible tree
  for (const auto& f : sets) {
    for (unsigned limit : {7u, 15u}) {
      std::vector<uint8_t> l = LimitedCodeLengths(f, limit);
      size_t used = 0;
      double kraft = 0;
      for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(l[i] == 0, f[i] == 0);
        EXPECT_LE(l[i], limit);
        // Powers of two add up without rounding in a double, so a complete code gives exactly 1.
        if (l[i]) kraft += 1.0 / (1u << l[i]), ++used;
      }
      // A lone symbol cannot fill the code space; it still has to get one bit rather than none.
      if (used >= 2) EXPECT_DOUBLE_EQ(kraft, 1.0);
      else EXPECT_EQ(l[(size_t)(std::find_if(f.begin(), f.end(), [](uint32_t x) { return x; }) - f.begin())], 1);
    }
  }
  // Lengths 4, 4, 3, 3, 3, 1 give 20 + 36 + 36 + 39 + 48 + 45 = 224.
  EXPECT_EQ(Cost(sets[0], LimitedCodeLengths(sets[0], 15)), 224u);
  // With room enough the limit changes nothing; with 4 bits the powers of two
  // cannot keep their natural lengths and pay for it.
  EXPECT_EQ(Cost(sets[1], LimitedCodeLengths(sets[1], 15)), Cost(sets[1], LimitedCodeLengths(sets[1], 9)));
  // Ten symbols do not fit into the 8 codes of 3 bits, so 4 is the smallest limit that can work.
  std::vector<uint8_t> four = LimitedCodeLengths(sets[1], 4);
  EXPECT_EQ(*std::max_element(four.begin(), four.end()), 4);
  EXPECT_GT(Cost(sets[1], four), Cost(sets[1], LimitedCodeLengths(sets[1], 15)));
}

TEST(DeflateTables, SymbolsForLengthsAndDistances) {
  // The values sit at the edges of the ranges: 10 is the last length with a symbol to itself
  // before 11 and 12 share 265, and 258 has its own symbol although 257 still belongs to 284.
  struct { unsigned length, symbol; } lengths[] = {{3, 257}, {10, 264}, {11, 265}, {12, 265}, {13, 266}, {227, 284}, {257, 284}, {258, 285}};
  for (auto c : lengths) EXPECT_EQ(LengthSymbol(c.length), c.symbol) << c.length;
  // Distances 5 and 6 share symbol 4; 24577 opens the last range, which ends at 32768.
  struct { unsigned distance, symbol; } distances[] = {{1, 0}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {24576, 28}, {24577, 29}, {32768, 29}};
  for (auto c : distances) EXPECT_EQ(DistanceSymbol(c.distance), c.symbol) << c.distance;
}
