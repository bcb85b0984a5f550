// The rewriter on hand-made raw Deflate streams: every block type, the code
// set shapes that the product's decoder takes as they are and those it
// rejects (which must come out re-encoded), and malformed input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bit_stream.h"
#include "block_encoder.h"
#include "deflate_parser.h"
#include "product_codec.h"
#include "raw_deflate.h"
#include "stream_rewriter.h"

using namespace setuppack;
using rawdeflate::Tok;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Rewrites raw (which must decode to data) and decodes the result with the product.
std::vector<uint8_t> RewriteAndCheck(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& data,
                                     RewriteStats* stats = nullptr) {
  std::vector<uint8_t> packed = RewriteDeflateAsPacked(raw.data(), raw.size(), data.data(), data.size(), stats);
  std::vector<uint8_t> decoded;
  DecodeReport r = DecodeInMemory(packed.data(), packed.size(), &decoded);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.inputLeft, 0u) << "the packed stream has bytes that the decoder does not take";
  EXPECT_EQ(decoded, data);
  return packed;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// Literal/length lengths that give codes to these literals, these length
// symbols and the end of block.
std::vector<uint8_t> LitLen(size_t n, const std::string& literals, std::vector<int> lengthSymbols) {
  std::vector<int> used;
  for (unsigned char c : literals) used.push_back(c);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  used.push_back(256);
  used.insert(used.end(), lengthSymbols.begin(), lengthSymbols.end());
  return rawdeflate::FlatLengths(n, used);
}

}  // namespace

TEST(Rewriter, SimpleBlocksGiveTheKnownPackedBytes) {
  struct Case {
    const char* name;
    std::function<void(rawdeflate::Writer&)> raw;
    std::string data;
    std::vector<uint8_t> packed;
  } cases[] = {
      {"fixed abc", [](rawdeflate::Writer& w) { w.Fixed(true, rawdeflate::Literals(Bytes("abc"))); }, "abc",
       {0x9D, 0x98, 0x94, 0x0C, 0x00}},
      {"fixed abc + match 6 at 3",
       [](rawdeflate::Writer& w) { w.Fixed(true, {{0, 'a'}, {0, 'b'}, {0, 'c'}, {6, 3}}); }, "abcabcabc",
       {0x9D, 0x98, 0x94, 0x0C, 0x41, 0x00}},
      {"stored abc, no NLEN", [](rawdeflate::Writer& w) { w.Stored(true, Bytes("abc")); }, "abc",
       {0x0F, 0x03, 0x00, 0x61, 0x62, 0x63}},
      {"empty stored block", [](rawdeflate::Writer& w) { w.Stored(true, {}); }, "", {0x0F, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawdeflate::Writer w;
    c.raw(w);
    EXPECT_EQ(RewriteAndCheck(w.bytes(), Bytes(c.data)), c.packed);
  }
}

TEST(Rewriter, DynamicBlockGetsTheNewCodeLengthOrderAndKeepsItsCodedPartsBitForBit) {
  // Length 16 is symbol 267 (base 15, one extra bit); distance 16 is symbol 7
  // (base 13, two extra bits).
  std::vector<Tok> tokens = rawdeflate::Literals(Bytes("a dynamic block,"));
  tokens.push_back({16, 16});
  std::vector<uint8_t> text;
  rawdeflate::Expand(tokens, text);
  std::vector<uint8_t> litLen = LitLen(268, "a dynmicblok,", {267});
  std::vector<uint8_t> distance = rawdeflate::FlatLengths(8, {3, 7});  // a spare second code keeps it complete
  std::vector<uint8_t> cl = rawdeflate::SimpleCodeLengthCode(litLen, distance);
  rawdeflate::Writer w;
  w.Dynamic(true, litLen, distance, cl, tokens);
  RewriteStats stats;
  std::vector<uint8_t> packed = RewriteAndCheck(w.bytes(), text, &stats);
  EXPECT_EQ(stats.dynamicBlocks, 1u);
  EXPECT_EQ(stats.reencodedBlocks, 0u);

  // Header fields in the packed layout, then the code-length code lengths in
  // the order 18, 17, 16, 0, 1, ..., 15 with trailing zeros dropped.
  BitReader r(packed.data(), packed.size());
  EXPECT_EQ(r.Bits(4), 6u + 8u);
  EXPECT_EQ(r.Bits(5), litLen.size() - 257);
  EXPECT_EQ(r.Bits(5), distance.size() - 1);
  unsigned count = r.Bits(4) + 4;
  static const int order[19] = {18, 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int lastUsed = 3;
  for (int i = 0; i < 19; ++i)
    if (cl[(size_t)order[i]]) lastUsed = std::max(lastUsed, i);
  EXPECT_EQ(count, (unsigned)lastUsed + 1);
  for (unsigned i = 0; i < count; ++i) EXPECT_EQ(r.Bits(3), cl[(size_t)order[i]]) << "position " << i;
  // Everything behind that is the raw block's bits from its code lengths on.
  std::vector<uint8_t> raw = w.bytes();
  BitReader rr(raw.data(), raw.size());
  rr.Bits(3 + 5 + 5);
  unsigned rawCount = rr.Bits(4) + 4;
  for (unsigned i = 0; i < rawCount; ++i) rr.Bits(3);
  uint64_t rawBits = w.bitCount() - rr.position();
  ASSERT_EQ(packed.size() * 8 - r.position() < rawBits + 8, true);
  for (uint64_t i = 0; i < rawBits; ++i) ASSERT_EQ(r.Bit(), rr.Bit()) << "coded bit " << i;
}

TEST(Rewriter, CodeSetShapesAreCopiedWhenTheDecoderTakesThemAndReencodedOtherwise) {
  struct Case {
    const char* name;
    std::vector<uint8_t> litLen, distance, codeLengthCode;  // code-length code empty: a simple complete one
    std::vector<Tok> tokens;
    bool runs;
    bool reencoded;
  };
  const std::string kLiterals = "literals only, no matches";
  std::vector<Tok> literalsOnly = rawdeflate::Literals(Bytes(kLiterals));
  std::vector<Tok> runOfA = {{0, 'a'}, {10, 1}, {0, 'b'}};           // length 10 = symbol 264, distance 1 = symbol 0
  std::vector<Tok> twoDistances = {{0, 'a'}, {0, 'b'}, {3, 1}, {3, 2}};  // distances 1 and 2: symbols 0 and 1
  std::vector<uint8_t> incompleteLitLen = LitLen(257, kLiterals, {});
  for (uint8_t& l : incompleteLitLen)
    if (l) {
      ++l;  // one code a bit longer: half its old space stays free
      break;
    }
  std::vector<uint8_t> all286 = rawdeflate::FlatLengths(286, Range(0, 286));
  std::vector<uint8_t> dist32(32, 0);
  dist32[0] = dist32[1] = 1;
  std::vector<uint8_t> incompleteCl;  // filled below: the simple code with one code lengthened

  std::vector<Case> cases = {
      {"distance set empty (HDIST 0 with one zero length), no matches", LitLen(257, kLiterals, {}), {0}, {},
       literalsOnly, false, false},
      {"distance set empty, sent as 30 zero lengths", LitLen(257, kLiterals, {}), std::vector<uint8_t>(30, 0), {},
       literalsOnly, true, false},
      {"a single distance code of length 1", LitLen(265, "ab", {264}), {1}, {}, runOfA, false, false},
      {"two distance codes of 1 and 2 bits (incomplete)", LitLen(260, "ab", {257}), {1, 2}, {}, twoDistances, false, true},
      {"incomplete literal/length set", incompleteLitLen, {0}, {}, literalsOnly, false, true},
      {"286 literal/length codes, all used", all286, {1, 1}, {}, twoDistances, true, false},
      {"32 distance codes, the last two unused", LitLen(260, "ab", {257}), dist32, {}, twoDistances, true, true},
      {"runs 16/17/18, a zero run crossing into the distance lengths", LitLen(270, "ab", {264}),
       std::vector<uint8_t>{0, 0, 0, 1, 1}, {}, {{0, 'a'}, {0, 'b'}, {0, 'a'}, {0, 'b'}, {0, 'b'}, {10, 4}, {10, 5}}, true,
       false},
  };
  // An incomplete code-length code: lengthen the longest code of a complete one.
  {
    Case c = {"incomplete code-length code", LitLen(257, kLiterals, {}), {0}, {}, literalsOnly, false, true};
    c.codeLengthCode = rawdeflate::SimpleCodeLengthCode(c.litLen, c.distance);
    auto longest = std::max_element(c.codeLengthCode.begin(), c.codeLengthCode.end());
    ++*longest;
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.codeLengthCode.empty()) c.codeLengthCode = rawdeflate::SimpleCodeLengthCode(c.litLen, c.distance, c.runs);
    std::vector<uint8_t> data;
    rawdeflate::Expand(c.tokens, data);
    rawdeflate::Writer w;
    w.Dynamic(true, c.litLen, c.distance, c.codeLengthCode, c.tokens, c.runs);
    RewriteStats stats;
    RewriteAndCheck(w.bytes(), data, &stats);
    EXPECT_EQ(stats.reencodedBlocks, c.reencoded ? 1u : 0u);
    EXPECT_EQ(stats.dynamicBlocks, c.reencoded ? 0u : 1u);
  }
}

TEST(Rewriter, BlocksOfEveryKindFollowEachOtherAtAnyBitPosition) {
  // Stored blocks after blocks that end mid-byte, an empty stored block that
  // is not the last, a dynamic block between fixed ones, and a 65,535-byte
  // stored block (the longest LEN).
  std::vector<uint8_t> big(65535);
  for (size_t i = 0; i < big.size(); ++i) big[i] = (uint8_t)(i * 7 + (i >> 8));
  std::vector<Tok> t1 = rawdeflate::Literals(Bytes("first "));
  std::vector<Tok> t2 = {{0, 'x'}, {0, 'y'}, {5, 2}, {258, 1}, {30, 32768 - 400}};
  rawdeflate::Writer w;
  w.Fixed(false, t1).Stored(false, {}).Fixed(false, t2);
  std::vector<uint8_t> litLen = LitLen(270, "dyn", {257, 264});
  std::vector<uint8_t> distance = rawdeflate::FlatLengths(4, {0, 3});
  w.Dynamic(false, litLen, distance, rawdeflate::SimpleCodeLengthCode(litLen, distance),
            {{0, 'd'}, {0, 'y'}, {0, 'n'}, {3, 4}, {10, 1}});
  w.Stored(false, big).Fixed(false, {{0, '!'}}).Stored(true, Bytes("end"));

  // Distance 32,368 reaches before the data: prepend enough history first.
  std::vector<uint8_t> prefix(32768, 'p');
  rawdeflate::Writer full;
  full.Stored(false, prefix);
  std::vector<uint8_t> rawRest = w.bytes();
  // Concatenate at the bit level: the prefix block ends on a byte boundary.
  std::vector<uint8_t> raw = full.bytes();
  raw.insert(raw.end(), rawRest.begin(), rawRest.end());

  std::vector<uint8_t> data = prefix;
  rawdeflate::Expand(t1, data);
  rawdeflate::Expand(t2, data);
  rawdeflate::Expand({{0, 'd'}, {0, 'y'}, {0, 'n'}, {3, 4}, {10, 1}}, data);
  data.insert(data.end(), big.begin(), big.end());
  data.push_back('!');
  data.insert(data.end(), {'e', 'n', 'd'});
  RewriteStats stats;
  std::vector<uint8_t> packed = RewriteAndCheck(raw, data, &stats);
  EXPECT_EQ(stats.storedBlocks, 4u);
  EXPECT_EQ(stats.fixedBlocks, 3u);
  EXPECT_EQ(stats.dynamicBlocks, 1u);
  // The packed stored blocks are two bytes shorter each (no NLEN); the other
  // blocks grow by one header bit; alignment differs by less than a byte per
  // stored block.
  EXPECT_LE(packed.size(), raw.size() - 4 * 2 + 1 + 4);
}

TEST(Rewriter, MalformedRawStreamsAreRefused) {
  std::vector<uint8_t> litLen = LitLen(257, "ab", {});
  std::vector<uint8_t> cl = rawdeflate::SimpleCodeLengthCode(litLen, {0});
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> raw;
  } cases[] = {
      {"block type 3", [] { return rawdeflate::Writer().Bits(1, 1).Bits(3, 2).Bits(0, 13).bytes(); }},
      {"LEN and NLEN disagree",
       [] { return rawdeflate::Writer().Bits(1, 1).Bits(0, 2).Align().Bits(1, 16).Bits(1, 16).Bits('a', 8).bytes(); }},
      {"stored data cut short",
       [] {
         std::vector<uint8_t> b = rawdeflate::Writer().Stored(true, Bytes("abc")).bytes();
         b.pop_back();
         return b;
       }},
      {"no last block", [] { return rawdeflate::Writer().Stored(false, Bytes("abc")).bytes(); }},
      {"bytes behind the last block",
       [] {
         std::vector<uint8_t> b = rawdeflate::Writer().Stored(true, Bytes("abc")).bytes();
         b.push_back(0);
         return b;
       }},
      {"match before the start of the data",
       [] { return rawdeflate::Writer().Fixed(true, {{0, 'a'}, {3, 2}}).bytes(); }},
      {"287 literal/length codes",
       [&] {
         return rawdeflate::Writer().Bits(1, 1).Bits(2, 2).Bits(30, 5).Bits(0, 5).Bits(15, 4).Bits(0, 30).bytes();
       }},
      {"repeat of the previous length first",
       [&] {
         std::vector<uint8_t> code(19, 0);
         code[16] = code[0] = 1;
         rawdeflate::Writer w;
         w.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4);
         w.Bits(1, 3).Bits(0, 3).Bits(0, 3).Bits(1, 3);  // lengths of 16, 17, 18, 0
         w.Code(1, 1).Bits(0, 2);                       // symbol 16 as the very first
         return w.Bits(0, 32).bytes();
       }},
      {"over-subscribed literal/length code",
       [&] {
         std::vector<uint8_t> over = litLen;
         over[0] = over[1] = over[256] = 1;
         return rawdeflate::Writer().Dynamic(true, over, {0}, rawdeflate::SimpleCodeLengthCode(over, {0}), {}).bytes();
       }},
      {"no end-of-block code",
       [&] {
         std::vector<uint8_t> noEnd = rawdeflate::FlatLengths(257, {'a', 'b'});
         rawdeflate::Writer w;
         w.Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5);
         std::vector<uint8_t> c = rawdeflate::SimpleCodeLengthCode(noEnd, {0});
         w.Bits(15, 4);
         static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
         for (int i = 0; i < 19; ++i) w.Bits(c[(size_t)order[i]], 3);
         std::vector<uint32_t> codes = rawdeflate::Codes(c);
         std::vector<uint8_t> all(noEnd);
         all.push_back(0);
         for (uint8_t l : all) w.Code(codes[l], c[l]);
         return w.Bits(0, 16).bytes();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> raw = c.raw();
    EXPECT_THROW(ParseRawDeflate(raw.data(), raw.size()), DeflateFormatError);
  }
}

TEST(BlockEncoder, ReencodedBlocksDecodeAndTakeTheCheapestForm) {
  std::vector<uint8_t> random(70000);
  uint32_t s = 99;
  for (uint8_t& b : random) b = (uint8_t)((s = s * 1103515245 + 12345) >> 16);
  std::vector<Tok> text;
  for (int i = 0; i < 400; ++i) text.push_back({0, "etaoin shrdlu"[i % 13]});
  text.push_back({258, 13});
  text.push_back({3, 32768 - 1000});  // reaches into the zero history
  struct Case {
    const char* name;
    std::vector<Tok> tokens;
    unsigned kind;
  } cases[] = {
      {"empty block", {}, PACKED_FIXED},
      {"three literals", rawdeflate::Literals(Bytes("abc")), PACKED_FIXED},
      {"random bytes, longer than one stored block", rawdeflate::Literals(random), PACKED_STORED},
      {"skewed text with long and far matches", text, PACKED_DYNAMIC},
      {"one byte and one long run", {{0, 'z'}, {258, 1}, {258, 1}, {100, 1}}, PACKED_FIXED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> history(32768, 0);
    rawdeflate::Expand(c.tokens, history);
    std::vector<uint8_t> data(history.begin() + 32768, history.end());
    std::vector<Token> tokens;
    for (const Tok& t : c.tokens) tokens.push_back({(uint16_t)t.length, (uint16_t)t.value});
    for (unsigned lead : {0u, 5u}) {
      // A lead-in block that ends mid-byte moves the re-encoded block off the byte boundary.
      BitWriter w;
      if (lead) {
        PutPackedHeader(w, PACKED_FIXED, false);
        w.PutCode(0x30 + 'q', 8);
        w.PutCode(0, 7);
      }
      EXPECT_EQ(EncodePackedBlock(w, tokens, data.data(), data.size(), true), c.kind);
      std::vector<uint8_t> packed = w.Take(), decoded;
      DecodeReport r = DecodeInMemory(packed.data(), packed.size(), &decoded);
      ASSERT_EQ(r.result, 0);
      std::vector<uint8_t> expected = data;
      if (lead) expected.insert(expected.begin(), 'q');
      // The zero history of the decoder window stands in for the 32,768 zeros above.
      EXPECT_EQ(decoded, expected);
    }
  }
}
