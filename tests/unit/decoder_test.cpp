// Packed-stream decoder: the table builder, block formats, failures, and the
// equivalence of the fast and the plain decoding loops (small input buffers
// keep the decoder in the plain loop, large ones let it run the fast one).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>
#include "archive/buffered_file.h"
#include "archive/decoder.h"
#include "bitwriter.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "reference/reference_decoder.h"
#include "test_support.h"
#ifndef _WIN32
#include "host/faults.h"
#endif
#include <filesystem>

typedef std::vector<uint8_t> Bytes;

namespace {

Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// ---------------------------------------------------------------------------
// A reference packer for round trips: greedy matches over the whole input and
// blocks of every kind, dynamic ones with real Huffman codes (up to 15 bits)
// and run-length coded code lengths.

struct Token {
  uint16_t value;     // literal byte, or match length
  uint16_t distance;  // 0 for a literal
};

class Matcher {
 public:
  explicit Matcher(const Bytes& data) : data_(data), head_(1 << 15, -1), prev_(data.size(), -1) {}

  // Tokens for data[begin, end); every earlier position must have been seen.
  std::vector<Token> Tokens(size_t begin, size_t end) {
    std::vector<Token> out;
    size_t p = begin;
    while (p < end) {
      int bestLen = 0, bestDist = 0;
      if (p + 3 <= end) {
        int limit = (int)std::min<size_t>(258, end - p);
        int depth = 48;
        for (long c = head_[Hash(p)]; c >= 0 && depth-- > 0 && p - (size_t)c <= 32768; c = prev_[c]) {
          int len = 0;
          while (len < limit && data_[c + len] == data_[p + len]) ++len;
          if (len > bestLen) {
            bestLen = len;
            bestDist = (int)(p - (size_t)c);
            if (len == limit) break;
          }
        }
      }
      if (bestLen >= 3) {
        out.push_back({(uint16_t)bestLen, (uint16_t)bestDist});
        for (int i = 0; i < bestLen; ++i) Insert(p++);
      } else {
        out.push_back({data_[p], 0});
        Insert(p++);
      }
    }
    return out;
  }
  void Skip(size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) Insert(p);
  }

 private:
  unsigned Hash(size_t p) const {
    return ((data_[p] << 10) ^ (data_[p + 1] << 5) ^ data_[p + 2]) & 0x7FFF;
  }
  void Insert(size_t p) {
    if (p + 3 > data_.size()) return;
    unsigned h = Hash(p);
    prev_[p] = head_[h];
    head_[h] = (long)p;
  }
  const Bytes& data_;
  std::vector<long> head_, prev_;
};

// Huffman code lengths of at most maxBits for the frequencies (0: unused).
Bytes CodeLengths(std::vector<uint64_t> freq, int maxBits) {
  Bytes lengths(freq.size(), 0);
  std::vector<int> used;
  for (size_t i = 0; i < freq.size(); ++i)
    if (freq[i]) used.push_back((int)i);
  if (used.empty()) return lengths;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return lengths;
  }
  for (;;) {
    typedef std::pair<uint64_t, int> Node;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    std::vector<int> parent(freq.size(), -1);
    for (int s : used) queue.push({freq[s], s});
    while (queue.size() > 1) {
      Node a = queue.top();
      queue.pop();
      Node b = queue.top();
      queue.pop();
      parent.push_back(-1);
      int id = (int)parent.size() - 1;
      parent[a.second] = parent[b.second] = id;
      queue.push({a.first + b.first, id});
    }
    int longest = 0;
    for (int s : used) {
      int depth = 0;
      for (int n = s; parent[n] >= 0; n = parent[n]) ++depth;
      lengths[s] = (uint8_t)depth;
      longest = std::max(longest, depth);
    }
    if (longest <= maxBits) return lengths;
    for (uint64_t& f : freq)
      if (f) f = (f + 1) / 2;
  }
}

// Code-length symbols (with their extra bits) for a sequence of lengths.
std::vector<std::pair<int, int>> RunLengths(const Bytes& lengths) {
  std::vector<std::pair<int, int>> out;
  size_t i = 0;
  while (i < lengths.size()) {
    uint8_t v = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        size_t r = std::min<size_t>(run, 138);
        out.push_back({18, (int)r - 11});
        run -= r;
      }
      if (run >= 3) {
        out.push_back({17, (int)run - 3});
        run = 0;
      }
    } else {
      out.push_back({v, 0});
      --run;
      while (run >= 3) {
        size_t r = std::min<size_t>(run, 6);
        out.push_back({16, (int)r - 3});
        run -= r;
      }
    }
    while (run--) out.push_back({v, 0});
  }
  return out;
}

enum class Blocks { Fixed, Dynamic, Stored, Mixed };

struct Packed {
  Bytes stream;
  int longestLitCode = 0;  // over the dynamic blocks
};

void WriteTokens(PackedWriter& w, const std::vector<Token>& tokens) {
  for (const Token& t : tokens) {
    if (t.distance) w.Match(t.value, t.distance);
    else w.Literal((uint8_t)t.value);
  }
  w.End();
}

int WriteDynamicBlock(PackedWriter& w, bool last, const std::vector<Token>& tokens) {
  std::vector<uint64_t> litFreq(286), distFreq(30);
  for (const Token& t : tokens) {
    if (t.distance) {
      ++litFreq[LengthSymbol(t.value).symbol];
      ++distFreq[DistanceSymbol(t.distance).symbol];
    } else {
      ++litFreq[t.value];
    }
  }
  litFreq[256] = 1;
  Bytes lit = CodeLengths(litFreq, 15), dist = CodeLengths(distFreq, 15);
  int nl = 286, nd = 30;
  while (nl > 257 && lit[nl - 1] == 0) --nl;
  while (nd > 1 && dist[nd - 1] == 0) --nd;
  lit.resize(nl);
  dist.resize(nd);
  Bytes all = lit;
  all.insert(all.end(), dist.begin(), dist.end());
  std::vector<std::pair<int, int>> symbols = RunLengths(all);
  std::vector<uint64_t> clFreq(19);
  for (auto& s : symbols) ++clFreq[s.first];
  Bytes cl = CodeLengths(clFreq, 7);
  static const int order[19] = {18, 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int sent = 19;
  while (sent > 4 && cl[order[sent - 1]] == 0) --sent;
  w.DynamicHeader(last, nl, nd, cl, sent);
  for (auto& s : symbols) w.LengthSymbolCode(s.first, (uint32_t)s.second);
  w.Use(CanonicalCode(lit), CanonicalCode(dist));
  WriteTokens(w, tokens);
  return *std::max_element(lit.begin(), lit.end());
}

// Packs data in blocks of varying sizes. The stream ends with an empty fixed
// block, whose end code is read without looking further.
Packed Pack(const Bytes& data, Blocks kind, uint32_t seed = 1, size_t largestBlock = 42000) {
  Packed out;
  PackedWriter w;
  Matcher matcher(data);
  std::mt19937 rng(seed);
  size_t p = 0;
  int turn = 0;
  while (p < data.size()) {
    size_t size = std::min<size_t>(data.size() - p, largestBlock / 20 + rng() % (largestBlock - largestBlock / 20));
    Blocks type = kind;
    if (kind == Blocks::Mixed) type = turn % 3 == 0 ? Blocks::Dynamic : turn % 3 == 1 ? Blocks::Fixed : Blocks::Stored;
    ++turn;
    if (type == Blocks::Stored) {
      w.Stored(Bytes(data.begin() + p, data.begin() + p + size), false);
      matcher.Skip(p, p + size);
    } else if (type == Blocks::Fixed) {
      w.Fixed(false);
      WriteTokens(w, matcher.Tokens(p, p + size));
    } else {
      out.longestLitCode = std::max(out.longestLitCode, WriteDynamicBlock(w, false, matcher.Tokens(p, p + size)));
    }
    p += size;
  }
  w.Fixed(true).End();
  out.stream = w.Bytes();
  return out;
}

// Text-like data with rare bytes of every value, long runs and far copies.
Bytes SampleData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) {
    std::string word;
    int len = 2 + rng() % 8;
    for (int j = 0; j < len; ++j) word += (char)('a' + rng() % 26);
    words.push_back(word);
  }
  Bytes out;
  while (out.size() < size) {
    unsigned r = rng() % 100;
    if (r < 70) {
      const std::string& word = words[rng() % words.size()];
      out.insert(out.end(), word.begin(), word.end());
      out.push_back(' ');
    } else if (r < 80) {
      for (int n = 1 + rng() % 4; n > 0; --n) out.push_back((uint8_t)rng());
    } else if (r < 84) {
      out.insert(out.end(), 10 + rng() % 600, (uint8_t)rng());
    } else if (r < 87) {
      // A short period repeated: matches whose distance is below their length.
      size_t period = 2 + rng() % 8, len = 10 + rng() % 300;
      for (size_t i = 0; i < period; ++i) out.push_back((uint8_t)('A' + rng() % 26));
      for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - period]);
    } else if (r < 92 && out.size() > 33000) {
      size_t distance = 20000 + rng() % 12769, len = 20 + rng() % 300;
      size_t from = out.size() - distance;
      for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back((uint8_t)('0' + rng() % 10));
      if (rng() % 4 == 0) out.push_back('\n');
    }
  }
  out.resize(size);
  return out;
}

// Lengths of a code-length code that covers all 19 symbols (complete).
Bytes AllCodeLengthSymbols() {
  Bytes cl(19, 4);
  for (int s = 13; s < 19; ++s) cl[s] = 5;
  return cl;
}

// ---------------------------------------------------------------------------

struct Outcome {
  int result = 99;
  Bytes output;
  long consumed = -1;  // bytes of the file taken by the decoder
  int reads = -1;      // _lread calls during the decode (host only)
  int writes = -1;     // _lwrite calls during the decode (host only)
  int allocations = -1;
  DWORD outputBuffered = 0;
};

struct Options {
  WORD inCapacity = 32768;
  WORD outCapacity = 32768;
  DWORD budget = 0xFFFFFFFF;
  std::function<void()> arm;  // fault injection, armed just before the decode
};

class Decoder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    lstrcpyA(State.ErrorPath, "C:\\setup.exe");
    lstrcpyA(State.TargetPath, "C:\\target.dll");
  }
  void TearDown() override { FreePathBuffers(); }

  void Store(const Bytes& file) { ASSERT_TRUE(WriteWholeFile(dir.file("in.bin"), file)); }

  // Decodes in.bin from its first byte into out.bin.
  Outcome DecodeStored(const Options& o = Options()) {
    Outcome run;
    HFILE in = _lopen(dir.file("in.bin").c_str(), OF_READ);
    HFILE out = _lcreat(dir.file("out.bin").c_str(), 0);
    EXPECT_NE(HFILE_ERROR, in);
    EXPECT_NE(HFILE_ERROR, out);
    BufferedFile* input = OpenBufferedFile(in, o.inCapacity, o.budget, FALSE);
    BufferedFile* output = OpenBufferedFile(out, o.outCapacity, 0, TRUE);
    EXPECT_TRUE(input && output);
    if (input && output) {
#ifndef _WIN32
      hostfaults::Reset();
      int local = hostfaults::LiveLocalBlocks(), global = hostfaults::LiveGlobalBlocks();
      if (o.arm) o.arm();
#endif
      run.result = DecodePackedStream(input, output);
#ifndef _WIN32
      run.reads = hostfaults::ReadCalls();
      run.writes = hostfaults::WriteCalls();
      run.allocations = hostfaults::AllocCalls();
      hostfaults::Reset();
      EXPECT_EQ(local, hostfaults::LiveLocalBlocks()) << "local blocks leaked";
      EXPECT_EQ(global, hostfaults::LiveGlobalBlocks()) << "global blocks leaked";
#endif
      run.consumed = _llseek(in, 0, FILE_CURRENT) - (long)input->Count;
      run.outputBuffered = output->Count;
    }
    CloseBufferedFile(output);
    CloseBufferedFile(input);
    _lclose(out);
    _lclose(in);
    EXPECT_TRUE(ReadWholeFile(dir.file("out.bin"), &run.output));
    return run;
  }

  Outcome Decode(const Bytes& stream, const Options& o = Options(), size_t trailing = 0) {
    Bytes file = stream;
    file.insert(file.end(), trailing, 0xFF);
    Store(file);
    return DecodeStored(o);
  }

  TempDir dir;
};

std::string Show(const Bytes& b) {
  std::string s;
  char hex[4];
  for (size_t i = 0; i < b.size() && i < 40; ++i) {
    snprintf(hex, sizeof hex, "%02X ", b[i]);
    s += hex;
  }
  return s;
}

bool IsPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// ---------------------------------------------------------------------------
// Table building

// Follows the table levels for the bits of one pattern (first bit in bit 0),
// like the decoder does.
struct Walk {
  bool found = false;  // false: an unused code, or a symbol no block may use
  TableEntry entry = 0;
  UINT consumed = 0;   // code bits, without extra bits
  std::vector<UINT> widths;
};

Walk WalkTable(const TableEntry* table, UINT bits, uint32_t pattern) {
  Walk walk;
  walk.widths.push_back(bits);
  UINT index = 0;  // first entry of the current table
  for (;;) {
    TableEntry e = table[index + ((pattern >> walk.consumed) & ((1u << bits) - 1))];
    if (e & TABLE_INVALID) return walk;
    if ((e & TABLE_EXCEPTIONAL) && EntryIsLink(e)) {
      EXPECT_EQ(bits, EntryConsumes(e)) << "a link consumes its table's width";
      walk.consumed += EntryConsumes(e);
      bits = EntryCodeBits(e);
      index = EntryValue(e);
      walk.widths.push_back(bits);
      continue;
    }
    walk.consumed += EntryCodeBits(e);
    walk.found = true;
    walk.entry = e;
    return walk;
  }
}

uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> (length - 1 - i)) & 1) << i;
  return r;
}

// Every code of the set decodes to its own symbol with its own length, and
// every other bit pattern of the longest length meets an unused entry.
void ExpectTableDecodesSet(const TableEntry* table, UINT bits, const Bytes& lengths) {
  CanonicalCode code(lengths);
  int longest = *std::max_element(lengths.begin(), lengths.end());
  std::vector<int> owner(1u << longest, -1);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (!lengths[s]) continue;
    uint32_t r = Reversed(code.codes[s], lengths[s]);
    for (uint32_t high = 0; high < (1u << (longest - lengths[s])); ++high) owner[r | (high << lengths[s])] = (int)s;
  }
  for (uint32_t pattern = 0; pattern < owner.size(); ++pattern) {
    Walk walk = WalkTable(table, bits, pattern);
    if (owner[pattern] < 0) {
      EXPECT_FALSE(walk.found) << "pattern " << pattern << " is no code";
      continue;
    }
    ASSERT_TRUE(walk.found) << "pattern " << pattern;
    if (owner[pattern] < 256) {
      EXPECT_TRUE(walk.entry & TABLE_LITERAL) << "pattern " << pattern;
      EXPECT_EQ((UINT)owner[pattern], EntryValue(walk.entry)) << "pattern " << pattern;
    } else {
      // Symbols from 256 below `simple` all end the block.
      EXPECT_TRUE((walk.entry & TABLE_EXCEPTIONAL) && EntryIsEnd(walk.entry)) << "pattern " << pattern;
    }
    EXPECT_EQ(lengths[owner[pattern]], walk.consumed) << "pattern " << pattern;
  }
}

Bytes LengthsOf(std::initializer_list<std::pair<int, int>> symbolLengths, size_t n) {
  Bytes l(n, 0);
  for (auto& p : symbolLengths) l.at(p.first) = (uint8_t)p.second;
  return l;
}

// Symbol i has length i + 1 up to 15, one more code of 15 completes the set.
Bytes LadderLengths(size_t n, int endOfBlockLength) {
  Bytes l(n, 0);
  for (int i = 0; i < 15; ++i) l[i] = (uint8_t)(i + 1);
  l[15] = 15;
  if (endOfBlockLength) {
    l[endOfBlockLength - 1] = 0;
    l[256] = (uint8_t)endOfBlockLength;
  }
  return l;
}

}  // namespace

TEST(DecoderTables, ResultsWidthsAndEntries) {
  Bytes fixedLit = FixedLitLengths();
  Bytes shortEnd = LengthsOf({{0, 1}, {1, 2}, {256, 3}}, 257);
  for (int s = 2; s < 66; ++s) shortEnd[s] = 9;
  struct Case {
    const char* name;
    Bytes lengths;
    UINT requested;
    int result;
    UINT width;
    std::vector<UINT> longestPath;  // table widths met by the pattern of all ones
  } cases[] = {
    {"complete, clamped to the longest", {2, 2, 2, 2}, 9, 0, 2, {2}},
    {"requested below the shortest", Bytes(8, 3), 1, 0, 3, {3}},
    {"incomplete 1 and 2", {1, 2}, 9, 1, 2, {2}},
    {"single code of length 1", {0, 1, 0}, 7, 0, 1, {1}},
    {"single code of length 3", {0, 0, 3}, 7, 1, 3, {3}},
    {"fixed literal/length code", fixedLit, 7, 0, 7, {7, 2}},
    {"fixed distance code", Bytes(30, 5), 5, 1, 5, {5}},
    {"long codes below a 9-bit table", LadderLengths(16, 0), 9, 0, 9, {9, 6}},
    {"tables end where the end code ends", LadderLengths(257, 12), 9, 0, 9, {9, 3, 3}},
    {"primary table cut at a short end code", shortEnd, 9, 0, 3, {3, 6}},
    // The fast loop's tables: exactly as wide as requested, also wider than
    // every code, and not cut at the end code.
    {"exact: codes shorter than the table", {2, 2, 2, 2}, 10 | TABLE_EXACT_WIDTH, 0, 10, {10}},
    {"exact: fixed literal/length code", fixedLit, 10 | TABLE_EXACT_WIDTH, 0, 10, {10}},
    {"exact: fixed distance code", Bytes(30, 5), 8 | TABLE_EXACT_WIDTH, 1, 8, {8}},
    {"exact: long codes below a 10-bit table", LadderLengths(257, 12), 10 | TABLE_EXACT_WIDTH, 0, 10, {10, 5}},
    {"exact: not cut at a short end code", shortEnd, 10 | TABLE_EXACT_WIDTH, 0, 10, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableEntry* table = nullptr;
    UINT bits = 99;
    UINT n = (UINT)c.lengths.size();
    ASSERT_EQ(c.result, BuildDecodingTable(c.lengths.data(), n, n, nullptr, nullptr, c.requested, &table, &bits));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(c.width, bits);
    ExpectTableDecodesSet(table, bits, c.lengths);
    EXPECT_EQ(c.longestPath, WalkTable(table, bits, 0xFFFFFFFFu).widths);
    FreeDecodingTable(table);
  }
}

TEST(DecoderTables, EntryKinds) {
  // Symbols below `simple` are literals or the end code; the rest take their
  // extra bits and value from the extra-bit and base tables, and an entry
  // consumes the code and its extra bits together.
  static const WORD base[3] = {10, 20, 30};
  static const BYTE extra[3] = {0, 4, TABLE_EXTRA_INVALID};
  Bytes lengths = LengthsOf({{65, 2}, {256, 2}, {257, 3}, {258, 3}, {259, 2}}, 260);
  TableEntry* table;
  UINT bits;
  ASSERT_EQ(0, BuildDecodingTable(lengths.data(), 260, 257, base, extra, 9, &table, &bits));
  CanonicalCode code(lengths);
  enum Kind { Literal, End, Symbol, Invalid };
  struct { int symbol; Kind kind; UINT value; UINT extraBits; } expect[] = {
    {65, Literal, 65, 0}, {256, End, 256, 0}, {257, Symbol, 10, 0}, {258, Symbol, 20, 4}, {259, Invalid, 0, 0},
  };
  for (auto& x : expect) {
    SCOPED_TRACE(x.symbol);
    Walk walk = WalkTable(table, bits, Reversed(code.codes[x.symbol], lengths[x.symbol]));
    if (x.kind == Invalid) {
      EXPECT_FALSE(walk.found);
      continue;
    }
    ASSERT_TRUE(walk.found);
    EXPECT_EQ(x.kind == Literal, (walk.entry & TABLE_LITERAL) != 0);
    EXPECT_EQ(x.kind == End, (walk.entry & TABLE_EXCEPTIONAL) && EntryIsEnd(walk.entry));
    EXPECT_EQ(x.kind == End, (walk.entry & TABLE_EXCEPTIONAL) != 0);
    if (x.kind != End) EXPECT_EQ(x.value, EntryValue(walk.entry));
    EXPECT_EQ(lengths[x.symbol], walk.consumed);
    EXPECT_EQ(EntryCodeBits(walk.entry) + x.extraBits, EntryConsumes(walk.entry));
  }
  FreeDecodingTable(table);
}

TEST(DecoderTables, NoTableForEmptyOrOverSubscribedSets) {
  struct { Bytes lengths; int result; } cases[] = {
    {Bytes(19, 0), 0}, {{1, 1, 1}, 2}, {{2, 2, 2, 2, 2}, 2}, {{1, 2, 3, 3, 3}, 2},
  };
  for (auto& c : cases) {
#ifndef _WIN32
    int live = hostfaults::LiveLocalBlocks();
#endif
    TableEntry* table = (TableEntry*)1;
    UINT bits = 99;
    UINT n = (UINT)c.lengths.size();
    EXPECT_EQ(c.result, BuildDecodingTable(c.lengths.data(), n, n, nullptr, nullptr, 7, &table, &bits)) << Show(c.lengths);
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(0u, bits);
#ifndef _WIN32
    EXPECT_EQ(live, hostfaults::LiveLocalBlocks()) << "nothing is allocated";
#endif
  }
  FreeDecodingTable(nullptr);
}

#ifndef _WIN32
TEST(DecoderTables, AllocationFailureReleasesEverything) {
  // However many allocations a build makes, each failing one gives 3 and
  // leaves nothing behind; the first build that runs out of failures works.
  Bytes lengths = LadderLengths(257, 12);  // sub-tables two levels deep
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 50);
    hostfaults::Reset();
    int live = hostfaults::LiveLocalBlocks();
    hostfaults::FailAlloc(n);
    TableEntry* table = (TableEntry*)1;
    UINT bits = 99;
    int r = BuildDecodingTable(lengths.data(), 257, 257, nullptr, nullptr, 9, &table, &bits);
    bool failed = hostfaults::AllocCalls() >= n;
    hostfaults::Reset();
    if (!failed) {
      ASSERT_EQ(0, r);
      ExpectTableDecodesSet(table, bits, lengths);
      FreeDecodingTable(table);
      EXPECT_EQ(live, hostfaults::LiveLocalBlocks());
      break;
    }
    EXPECT_EQ(3, r) << n;
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(live, hostfaults::LiveLocalBlocks()) << n;
  }
  EXPECT_GT(n, 1) << "the build allocates";
}
#endif

// ---------------------------------------------------------------------------
// Streams

TEST_F(Decoder, ReferenceVectors) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes output;
  } cases[] = {
    {"fixed abc", {0x9D, 0x98, 0x94, 0x0C, 0x00}, Text("abc")},
    {"stored abc", {0x0F, 0x03, 0x00, 0x61, 0x62, 0x63}, Text("abc")},
    {"fixed abc and a match", {0x9D, 0x98, 0x94, 0x0C, 0x41, 0x00}, Text("abcabcabc")},
    {"empty stored block", {0x0F, 0x00, 0x00}, {}},
    // A decoder that wanted NLEN would take the data as NLEN (~2) and then
    // look for two more bytes.
    {"stored data after LEN", {0x0F, 0x02, 0x00, 0xFD, 0xFF}, {0xFD, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Decode(c.stream, Options(), 16);  // more data follows in the file
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(c.output, run.output);
    EXPECT_EQ((long)c.stream.size(), run.consumed) << "exactly the stream's bytes are taken";
  }
  // The writer used by the other tests produces the same bytes.
  EXPECT_EQ(cases[0].stream, PackedWriter().Fixed(true).Literals("abc").End().Bytes());
  EXPECT_EQ(cases[2].stream, PackedWriter().Fixed(true).Literals("abc").Match(6, 3).End().Bytes());
  EXPECT_EQ(cases[1].stream, PackedWriter().Stored(Text("abc"), true).Bytes());
}

TEST_F(Decoder, BlockSequences) {
  CanonicalCode none;
  struct Case {
    const char* name;
    Bytes stream;
    Bytes output;
  } cases[] = {
    {"stored, fixed, stored",
     PackedWriter().Stored(Text("one "), false).Fixed(false).Literals("two ").Match(4, 8).End()
         .Stored(Text("three"), true).Bytes(),
     Text("one two one three")},
    {"two fixed blocks share the fixed tables",
     PackedWriter().Fixed(false).Literals("ab").End().Fixed(true).Literals("c").Match(3, 3).End().Bytes(), Text("abcabc")},
    {"dynamic block starting mid-byte",
     PackedWriter().Fixed(false).Literals("x").End()
         .Dynamic(true, LengthsOf({{'x', 2}, {'y', 2}, {256, 2}, {258, 2}}, 259), {1}).Literals("y").Match(4, 1)
         .Literals("x").End().Bytes(),
     Text("xyyyyyx")},
    {"last-block flag on a later block only",
     PackedWriter().Stored({}, false).Stored({}, false).Stored(Text("z"), true).Bytes(), Text("z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Decode(c.stream);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(c.output, run.output);
  }
}

TEST_F(Decoder, InvalidStreams) {
  Bytes cl = AllCodeLengthSymbols();
  Bytes twoLit = LengthsOf({{'a', 1}, {256, 1}}, 257);
  Bytes withLength = LengthsOf({{'a', 2}, {256, 2}, {257, 2}, {258, 2}}, 259);
  auto header = [&](int nl, int nd) { return PackedWriter().DynamicHeader(true, nl, nd, cl).Bytes(); };
  // 'a' = 97 and the end code get length 1 in a set of 257 + nd lengths;
  // `tail` writes the distance lengths.
  auto codeLengths = [&](int nd, std::function<void(PackedWriter&)> tail) {
    PackedWriter w;
    w.DynamicHeader(true, 257, nd, cl);
    w.LengthSymbolCode(18, 97 - 11).LengthSymbolCode(1).LengthSymbolCode(18, 138 - 11).LengthSymbolCode(18, 20 - 11);
    w.LengthSymbolCode(1);
    tail(w);
    Bytes dist(nd, 0);
    w.Use(CanonicalCode(twoLit), CanonicalCode(dist));
    w.Literal('a').End();
    return w.Bytes();
  };
  struct Case {
    const char* name;
    Bytes stream;
    int result;
  } cases[] = {
    {"block type 0", PackedWriter().Header(0, true).Bytes(), 2},
    {"block type 1", PackedWriter().Header(1, true).Bytes(), 2},
    {"block type 2", PackedWriter().Header(2, true).Bytes(), 2},
    {"block type 3", PackedWriter().Header(3, true).Bytes(), 2},
    {"block type 4", PackedWriter().Header(4, false).Bytes(), 2},
    {"type 4 after a fixed block", PackedWriter().Fixed(false).Literals("ok").End().Header(4, true).Bytes(), 2},
    {"type 0 after a stored block", PackedWriter().Stored(Text("ok"), false).Header(0, true).Bytes(), 2},
    {"type 2 after a dynamic block",
     PackedWriter().Dynamic(false, twoLit, {0}).Literals("a").End().Header(2, true).Bytes(), 2},

    {"fixed block codes symbol 286", PackedWriter().Fixed(true).Literals("a").LitLen(286).Bytes(), 1},
    {"fixed block codes symbol 287", PackedWriter().Fixed(true).LitLen(287).Bytes(), 1},

    {"code-length code over-subscribed", PackedWriter().DynamicHeader(true, 257, 1, Bytes(19, 1)).Bytes(), 2},
    {"code-length code incomplete",
     PackedWriter().DynamicHeader(true, 257, 1, LengthsOf({{0, 2}, {8, 2}, {18, 2}}, 19)).Bytes(), 1},
    {"code-length code empty", PackedWriter().DynamicHeader(true, 257, 1, Bytes(19, 0), 4).Bytes(), 1},
    {"code-length code: unused half of a single 1-bit code",
     [&] {
       PackedWriter w;
       w.DynamicHeader(true, 257, 1, LengthsOf({{8, 1}}, 19));
       w.Bits(1, 1);
       return w.Bytes();
     }(),
     1},
    {"literal/length code over-subscribed",
     PackedWriter().Dynamic(true, LengthsOf({{'a', 1}, {'b', 1}, {256, 1}}, 257), {1}).Bytes(), 2},
    {"literal/length code incomplete",
     PackedWriter().Dynamic(true, LengthsOf({{'a', 2}, {'b', 2}, {256, 2}}, 257), {1}).Bytes(), 1},
    {"literal/length code empty", PackedWriter().Dynamic(true, Bytes(257, 0), {1}).Bytes(), 1},
    {"distance code over-subscribed", PackedWriter().Dynamic(true, twoLit, {1, 1, 1}).Bytes(), 2},
    {"distance code incomplete, lengths 1 and 2", PackedWriter().Dynamic(true, twoLit, {1, 2}).Literals("a").End().Bytes(), 1},
    {"length symbol with an empty distance code",
     PackedWriter().Dynamic(true, withLength, {0}).Literals("a").LitLen(257).End().Bytes(), 1},

    {"repeat 16 one past the end", codeLengths(4, [](PackedWriter& w) { w.LengthSymbolCode(0).LengthSymbolCode(16, 1); }), 1},
    {"repeat 17 one past the end", codeLengths(3, [](PackedWriter& w) { w.LengthSymbolCode(17, 1); }), 1},
    {"repeat 18 past the end",
     [&] {
       PackedWriter w;
       w.DynamicHeader(true, 257, 1, cl).LengthSymbolCode(18, 127).LengthSymbolCode(18, 127);
       return w.Bytes();
     }(),
     1},

    {"empty input", {}, 1},
    {"fixed block without its end code", PackedWriter().Fixed(true).Literals("abc").Bytes(), 1},
    {"stored block shorter than LEN", PackedWriter().Header(BLOCK_STORED, true).Align().Bits(5, 16).Raw(Text("abcd")).Bytes(), 1},
    {"stored block without LEN", PackedWriter().Header(BLOCK_STORED, true).Align().Byte(1).Bytes(), 1},
    {"no last block", PackedWriter().Stored(Text("abc"), false).Bytes(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Decode(c.stream);
    EXPECT_EQ(c.result, run.result) << Show(c.stream);
    EXPECT_TRUE(run.output.empty()) << "a failed decode writes nothing of its last window";
  }

  // The near misses of the cases above decode.
  struct Good {
    const char* name;
    Bytes stream;
    Bytes output;
  } goods[] = {
    {"repeat 16 exactly to the end", codeLengths(4, [](PackedWriter& w) { w.LengthSymbolCode(0).LengthSymbolCode(16, 0); }), Text("a")},
    {"repeat 17 exactly to the end", codeLengths(3, [](PackedWriter& w) { w.LengthSymbolCode(17, 0); }), Text("a")},
    {"literals with an empty distance code", PackedWriter().Dynamic(true, withLength, {0}).Literals("aa").End().Bytes(), Text("aa")},
  };
  for (const Good& g : goods) {
    SCOPED_TRACE(g.name);
    Outcome run = Decode(g.stream);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(g.output, run.output);
  }

  // The code-length cases again with bytes behind the stream, so that the
  // input buffer holds enough for the fast path over the code lengths.
  for (const Case& c : cases) {
    if (strncmp(c.name, "code-length", 11) != 0 && strncmp(c.name, "repeat", 6) != 0) continue;
    SCOPED_TRACE(std::string(c.name) + ", more bytes behind");
    EXPECT_EQ(c.result, Decode(c.stream, Options(), 256).result);
  }
  for (const Good& g : goods) {
    SCOPED_TRACE(std::string(g.name) + ", more bytes behind");
    Outcome run = Decode(g.stream, Options(), 256);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(g.output, run.output);
  }
}

TEST_F(Decoder, InvalidCodesInBothLoops) {
  // Codes that no symbol may use, met in the middle of a long block: with a
  // large input buffer the fast loop meets them, with a small one the plain
  // loop does.
  Bytes withLength = LengthsOf({{'a', 2}, {256, 2}, {257, 2}, {258, 2}}, 259);
  auto fixed = [](std::function<void(PackedWriter&)> bad) {
    PackedWriter w;
    w.Fixed(true);
    for (int i = 0; i < 3000; ++i) w.Literal((uint8_t)('a' + i % 26));
    bad(w);
    for (int i = 0; i < 3000; ++i) w.Literal('z');
    w.End();
    return w.Bytes();
  };
  auto dynamic = [](const Bytes& lit, const Bytes& dist, int literals, std::function<void(PackedWriter&)> bad) {
    PackedWriter w;
    w.Dynamic(true, lit, dist);
    for (int i = 0; i < literals; ++i) w.Literal('a');
    bad(w);
    for (int i = 0; i < literals; ++i) w.Literal('a');
    w.End();
    return w.Bytes();
  };
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
    {"literal/length symbol 286", fixed([](PackedWriter& w) { w.LitLen(286); })},
    {"literal/length symbol 287", fixed([](PackedWriter& w) { w.LitLen(287); })},
    {"distance symbol 30", fixed([](PackedWriter& w) { w.LitLen(257).Dist(30); })},
    {"distance symbol 31", fixed([](PackedWriter& w) { w.LitLen(258).Dist(31); })},
    {"length symbol with an empty distance code", dynamic(withLength, {0}, 5000, [](PackedWriter& w) { w.LitLen(258); })},
    {"unused half of a single 1-bit distance code",
     dynamic(withLength, {1}, 5000, [](PackedWriter& w) { w.LitLen(257).Bits(1, 1); })},
    {"unused half of a single 1-bit literal/length code",
     dynamic(LengthsOf({{256, 1}}, 257), {0}, 0, [](PackedWriter& w) { w.Bits(1, 1); })},
  };
  for (const Case& c : cases) {
    for (WORD capacity : {4, 32768}) {
      SCOPED_TRACE(testing::Message() << c.name << ", input buffer " << capacity);
      Outcome run = Decode(c.stream, {capacity}, 1000);
      EXPECT_EQ(1, run.result);
      EXPECT_TRUE(run.output.empty());
    }
  }
}

TEST_F(Decoder, FastLoopTakingOverDeepLookAhead) {
  // The fast loop takes over from the plain loop with up to 13 bits of
  // look-ahead right after a refill of the input buffer: here the last
  // code-length symbol (1 bit) of an empty dynamic block is looked up with 7
  // bits, and the block ends at once. The bytes it gives back must continue
  // the stream exactly.
  Bytes cl = LengthsOf({{0, 1}, {1, 2}, {18, 3}, {17, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 7}}, 19);
  for (int shift = 0; shift < 8; ++shift) {
    PackedWriter w;
    w.Stored(Bytes(300, 's'), false);
    w.Fixed(false);
    for (int i = 0; i < shift; ++i) w.Literal(200);  // 9 bits each
    w.End();
    w.DynamicHeader(false, 257, 1, cl);
    w.LengthSymbolCode(18, 97 - 11).LengthSymbolCode(1).LengthSymbolCode(18, 138 - 11).LengthSymbolCode(18, 20 - 11);
    w.LengthSymbolCode(1);
    size_t last = w.BitCount();
    w.LengthSymbolCode(0);
    w.Use(CanonicalCode(LengthsOf({{'a', 1}, {256, 1}}, 257)), CanonicalCode(Bytes(1, 0)));
    w.End();
    w.Fixed(true);
    Bytes expect(300, 's');
    expect.insert(expect.end(), shift, 200);
    for (int i = 0; i < 2000; ++i) {
      w.Literal((uint8_t)i);
      expect.push_back((uint8_t)i);
    }
    w.End();
    // The first input buffer ends just before the byte that the final
    // code-length lookup takes.
    size_t taken = (last + 6) / 8;
    for (size_t capacity = taken - 1; capacity <= taken + 1; ++capacity) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << " capacity " << capacity);
      Outcome run = Decode(w.Bytes(), {(WORD)capacity}, 1000);
      EXPECT_EQ(0, run.result);
      EXPECT_TRUE(run.output == expect);
    }
  }
}

TEST_F(Decoder, TooManyCodesFailBeforeTheCodeLengths) {
  Bytes cl = AllCodeLengthSymbols();
  struct { int nl, nd; } cases[] = {{287, 1}, {288, 1}, {257, 31}, {257, 32}, {288, 32}};
  for (auto& c : cases) {
    // Whatever follows the 14 header bits is never read.
    Bytes stream = PackedWriter().DynamicHeader(true, c.nl, c.nd, cl).Bytes();
    stream.resize(3);
    Outcome run = Decode(stream, Options(), 64);
    EXPECT_EQ(1, run.result) << c.nl << " " << c.nd;
    EXPECT_EQ(3, run.consumed) << c.nl << " " << c.nd;
  }
  // The largest counts allowed are fine.
  Bytes lit(286, 0), dist(30, 0);
  lit['a'] = 1;
  lit[256] = lit[257] = 2;
  dist[29] = 1;
  Outcome run = Decode(PackedWriter().Dynamic(true, lit, dist).Literals("a").Match(3, 24577).End().Bytes());
  EXPECT_EQ(0, run.result);
  EXPECT_EQ(Bytes({'a', 0, 0, 0}), run.output);
}

TEST_F(Decoder, CodeLengthRepeatsOfZero) {
  // Each sequence gives 'a' (97) and the end code (256) length 1 and every
  // other literal/length symbol length 0. A 16 that repeated anything but 0
  // would spoil the two 1-bit codes.
  typedef std::vector<std::pair<int, int>> Sequence;  // code-length symbol, extra bits
  struct Case {
    const char* name;
    int litCount, distCount;
    Sequence symbols;
  } cases[] = {
    {"16 as the first symbol", 257, 1, {{16, 0}, {18, 94 - 11}, {1, 0}, {18, 138 - 11}, {17, 7}, {17, 7}, {1, 0}, {0, 0}}},
    {"16 after 17", 257, 1, {{18, 97 - 11}, {1, 0}, {17, 0}, {16, 3}, {18, 138 - 11}, {18, 0}, {1, 0}, {0, 0}}},
    {"16 after 18", 257, 1, {{18, 97 - 11}, {1, 0}, {18, 0}, {16, 3}, {18, 138 - 11}, {17, 0}, {1, 0}, {0, 0}}},
    {"16 across into the distance lengths", 259, 2,
     {{18, 97 - 11}, {1, 0}, {18, 138 - 11}, {17, 7}, {17, 7}, {1, 0}, {0, 0}, {16, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackedWriter w;
    w.DynamicHeader(true, c.litCount, c.distCount, AllCodeLengthSymbols());
    for (auto& s : c.symbols) w.LengthSymbolCode(s.first, (uint32_t)s.second);
    w.Use(CanonicalCode(LengthsOf({{'a', 1}, {256, 1}}, c.litCount)), CanonicalCode(Bytes(c.distCount, 0)));
    w.Literals("aaa").End();
    Outcome run = Decode(w.Bytes());
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(Text("aaa"), run.output);
  }
}

TEST_F(Decoder, DistanceSets) {
  Bytes lit = LengthsOf({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258);
  struct Case {
    const char* name;
    Bytes dist;
    int result;
  } cases[] = {
    {"single distance code of length 1", {0, 0, 0, 1}, 0},          // distance 4
    {"two distance codes of lengths 1 and 2", {0, 0, 0, 1, 2}, 1},  // incomplete
    {"complete pair", {0, 0, 0, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Decode(PackedWriter().Dynamic(true, lit, c.dist).Literals("abab").Match(3, 4).End().Bytes());
    EXPECT_EQ(c.result, run.result);
    if (c.result == 0) EXPECT_EQ(Text("abababa"), run.output);
  }
}

TEST_F(Decoder, LongestCodesWithAllTheirExtraBits) {
  // 15-bit length codes with 5 extra bits and 15-bit distance codes with 13
  // extra bits: 48 bits for one match, more than a 32-bit bit buffer holds.
  Bytes lit(286, 0), dist(30, 0);
  const char* letters = "abcdefghijklm";
  for (int i = 0; i < 13; ++i) lit[(uint8_t)letters[i]] = (uint8_t)(i + 1);
  lit[256] = 14;
  lit[284] = lit[285] = 15;
  for (int i = 0; i < 14; ++i) dist[i] = (uint8_t)(i + 1);
  dist[28] = dist[29] = 15;

  PackedWriter w;
  w.Dynamic(true, lit, dist);
  Bytes expect;
  for (int i = 0; i < 1200; ++i) {
    uint8_t letter = (uint8_t)letters[i % 13];
    w.Literal(letter);
    expect.push_back(letter);
    int length = i % 7 ? 227 + i % 31 : 258;
    int distance = i % 5 ? 24577 + (i * 997) % 8192 : 16385 + (i * 31) % 8192;
    w.Match(length, distance);
    for (int k = 0; k < length; ++k) {
      size_t at = expect.size();
      expect.push_back(at >= (size_t)distance ? expect[at - distance] : 0);
    }
  }
  w.End();
  for (WORD capacity : {4, 32768}) {
    SCOPED_TRACE(capacity);
    Outcome run = Decode(w.Bytes(), {capacity}, 100);
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(run.output == expect);
  }
}

TEST_F(Decoder, MatchCopiesOfEveryShape) {
  // Short and long matches at every small distance (sources that overlap
  // their destination by any amount), then the same again just after the
  // window has wrapped, where sources start before the wrap and may run
  // across it.
  PackedWriter w;
  w.Fixed(true);
  Bytes expect;
  auto literal = [&](uint8_t b) {
    w.Literal(b);
    expect.push_back(b);
  };
  auto match = [&](int length, int distance) {
    w.Match(length, distance);
    for (int k = 0; k < length; ++k) {
      size_t at = expect.size();
      expect.push_back(at >= (size_t)distance ? expect[at - distance] : 0);
    }
  };
  auto shapes = [&] {
    for (int distance = 1; distance <= 20; ++distance)
      for (int length = 3; length <= 40; ++length) {
        match(length, distance);
        literal((uint8_t)(distance * 7 + length));
      }
  };
  for (int i = 0; i < 40; ++i) literal((uint8_t)(i * 37));
  shapes();
  while (expect.size() < 32768 - 300) match(258, 1 + expect.size() % 1000);
  while (expect.size() < 32768 + 10) literal((uint8_t)expect.size());
  shapes();
  for (int back = 1; back < 200; back += 3) match(3 + back % 40, (int)(expect.size() % 32768) + back);
  // Sources just ahead of their destination: a whole window back.
  for (int ahead = 0; ahead <= 10; ++ahead)
    for (int length = 3; length <= 20; ++length) match(length, 32768 - ahead);
  w.End();
  for (WORD capacity : {4, 32768}) {
    SCOPED_TRACE(capacity);
    Outcome run = Decode(w.Bytes(), {capacity}, 100);
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(run.output == expect);
  }
}

TEST_F(Decoder, FastLoopNearTheWindowEnd) {
  // Two literals with short codes (the fast loop takes several of those at
  // once) and a longest match, starting at every position near the end of
  // the window: whichever loop decodes them, the window is full after
  // exactly 32,768 bytes.
  Bytes lit(286, 0);
  lit['b'] = lit['c'] = 2;
  lit[256] = lit[285] = 5;
  for (int s = 257; s < 285; ++s) lit[s] = 6;
  for (int start = 32495; start <= 32515; ++start) {
    SCOPED_TRACE(start);
    PackedWriter w;
    w.Dynamic(true, lit, {1, 1}).Literal('b');
    int made = 1;
    while (start - made > 200 + 3) {
      w.Match(200, 1);
      made += 200;
    }
    w.Match(start - made, 1);  // matches only: no literal run ends before start
    w.Literals("bc").Match(258, 2);
    Bytes expect(start, 'b');
    expect.push_back('b');
    expect.push_back('c');
    for (int i = 0; i < 258; ++i) expect.push_back(expect[expect.size() - 2]);
    for (int i = 0; i < 2000; ++i) {
      w.Literal(i % 3 ? 'b' : 'c');
      expect.push_back(i % 3 ? 'b' : 'c');
    }
    w.End();
    Outcome run = Decode(w.Bytes(), {32768}, 1000);
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(run.output == expect);
  }
}

TEST_F(Decoder, DistancesBeforeTheStartReadZeros) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes output;
  } cases[] = {
    {"behind the first byte", PackedWriter().Fixed(true).Literals("x").Match(10, 5).End().Bytes(),
     {'x', 0, 0, 0, 0, 'x', 0, 0, 0, 0, 'x'}},
    {"full window at the start", PackedWriter().Fixed(true).Match(258, 32768).End().Bytes(), Bytes(258, 0)},
    {"full window after output", PackedWriter().Fixed(true).Literals("xyz").Match(5, 32768).Match(3, 5).End().Bytes(),
     {'x', 'y', 'z', 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Decode(c.stream);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(c.output, run.output);
  }
}

TEST_F(Decoder, NextStreamFindsNothingOfTheLastOne) {
  // The decoder keeps its window and tables from one stream to the next. A
  // long stream moves its output to the window's front; the next streams
  // still read zeros before their start, and fixed and dynamic blocks decode
  // as in a fresh process, through either output stream.
  Bytes data = SampleData(400000, 31);
  Bytes mixed = Pack(data, Blocks::Mixed).stream;
  Bytes zeros = PackedWriter().Fixed(true).Literals("x").Match(258, 32768).Match(4, 1).End().Bytes();
  Bytes expected(1 + 258 + 4, 0);
  expected[0] = 'x';
  for (WORD capacity : {32768, 4096}) {
    SCOPED_TRACE(capacity);
    Options o;
    o.outCapacity = capacity;
    for (int round = 0; round < 2; ++round) {
      Outcome big = Decode(mixed, o);
      ASSERT_EQ(0, big.result);
      ASSERT_TRUE(big.output == data);
      Outcome small = Decode(zeros, o);
      EXPECT_EQ(0, small.result);
      EXPECT_EQ(expected, small.output);
    }
  }
}

TEST_F(Decoder, LongestMatchAtDistanceOne) {
  for (WORD capacity : {4, 32768}) {
    Outcome run = Decode(PackedWriter().Fixed(true).Literals("q").Match(258, 1).Literals("!").End().Bytes(), {capacity});
    EXPECT_EQ(0, run.result);
    Bytes expect(259, 'q');
    expect.push_back('!');
    EXPECT_EQ(expect, run.output);
  }
}

TEST_F(Decoder, WholeWindowIsOneWrite) {
  // 32,768 bytes: one full window, written once when it fills; nothing is
  // left for the end. One byte more needs the final write of one byte.
  for (size_t size : {32768u, 32769u}) {
    SCOPED_TRACE(size);
    PackedWriter w;
    w.Fixed(true).Literals("z");
    size_t made = 1;
    while (made + 258 <= 32767) {
      w.Match(258, 1);
      made += 258;
    }
    while (made < size) {
      w.Literal('z');
      ++made;
    }
    w.End();
    // An output buffer of exactly one window: the window's write fills it,
    // and only a further write would make it go to the file.
    Options o;
    o.outCapacity = 32768;
    Outcome run = Decode(w.Bytes(), o);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(Bytes(size, 'z'), run.output);
    EXPECT_EQ(size - 32768 ? 1u : 32768u, run.outputBuffered);
#ifndef _WIN32
    EXPECT_EQ(size == 32768 ? 0 : 1, run.writes);
#endif
  }
}

TEST_F(Decoder, EndCodeIsReadWithoutLookingPastIt) {
  // The end code (3 bits) is far shorter than the 9-bit table width that the
  // longer codes ask for; whatever bit of its last byte the end code finishes
  // in, the decoder takes no byte beyond it.
  Bytes lit(257, 0);
  lit['a'] = 1;
  lit['b'] = 2;
  lit[256] = 3;
  for (int s = 150; s < 214; ++s) lit[s] = 9;
  for (int shift = 0; shift < 8; ++shift) {
    PackedWriter w;
    w.Dynamic(true, lit, {0});
    for (int i = 0; i < shift; ++i) w.Literal('a');
    w.Literal(150).Literal('b').End();
    Bytes stream = w.Bytes();
    Bytes expect(shift, 'a');
    expect.push_back(150);
    expect.push_back('b');
    for (WORD capacity : {4, 7, 32768}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << " capacity " << capacity);
      Outcome run = Decode(stream, {capacity}, 100);
      EXPECT_EQ(0, run.result);
      EXPECT_EQ(expect, run.output);
      EXPECT_EQ((long)stream.size(), run.consumed);
      // A stream that ends with its file: no read after the last byte.
      run = Decode(stream, {capacity});
      EXPECT_EQ(0, run.result);
#ifndef _WIN32
      EXPECT_EQ((int)((stream.size() + capacity - 1) / capacity), run.reads);
#endif
    }
  }
}

TEST_F(Decoder, RoundTripsThroughBothLoops) {
  Bytes data = SampleData(300000, 7);
  struct Kind {
    const char* name;
    Blocks blocks;
  } kinds[] = {{"mixed", Blocks::Mixed}, {"dynamic", Blocks::Dynamic}, {"fixed", Blocks::Fixed}, {"stored", Blocks::Stored}};
  for (const Kind& k : kinds) {
    Packed packed = Pack(data, k.blocks);
    if (k.blocks == Blocks::Dynamic) ASSERT_GT(packed.longestLitCode, 9) << "the data must need sub-tables";
    for (WORD capacity : {4, 7, 300, 32768, 65530}) {
      SCOPED_TRACE(testing::Message() << k.name << ", input buffer " << capacity);
      // More data follows the stream in the file, as in the setup file.
      Outcome run = Decode(packed.stream, {capacity}, 70000);
      ASSERT_EQ(0, run.result);
      ASSERT_TRUE(run.output == data) << "output differs";
      EXPECT_EQ((long)packed.stream.size(), run.consumed);
#ifndef _WIN32
      EXPECT_EQ((int)((packed.stream.size() + capacity - 1) / capacity), run.reads);
      EXPECT_EQ((int)(data.size() / 32768), run.writes) << "whole windows while decoding";
#endif
    }
  }
}

TEST_F(Decoder, TruncatedStreamsFail) {
  // A short stream with every block kind, cut after every byte; and the long
  // one cut at spread points. Both loops must give the same answer.
  Bytes small = SampleData(1500, 3);
  Bytes smallStream = Pack(small, Blocks::Mixed, 5, 800).stream;
  Store(smallStream);
  for (DWORD cut = 0; cut < smallStream.size(); ++cut) {
    for (WORD capacity : {4, 32768}) {
      Options o;
      o.inCapacity = capacity;
      o.budget = cut;
      Outcome run = DecodeStored(o);
      ASSERT_EQ(1, run.result) << "cut " << cut << " capacity " << capacity;
      ASSERT_TRUE(run.output.empty());
    }
  }

#ifndef _WIN32
  // A file that ends early: its end is read once, not again for every bit
  // still wanted.
  for (size_t cut : {(size_t)1, (size_t)10, smallStream.size() / 2, smallStream.size() - 1}) {
    Store(Bytes(smallStream.begin(), smallStream.begin() + cut));
    Outcome run = DecodeStored({4});
    EXPECT_EQ(1, run.result);
    EXPECT_EQ((int)((cut + 3) / 4) + 1, run.reads) << cut;
  }
#endif

  Bytes data = SampleData(200000, 11);
  Bytes stream = Pack(data, Blocks::Mixed, 9).stream;
  Store(stream);
  for (DWORD cut = 1; cut < stream.size(); cut += (DWORD)(stream.size() / 37)) {
    Bytes first;
    for (WORD capacity : {7, 32768}) {
      Options o;
      o.inCapacity = capacity;
      o.budget = cut;
      Outcome run = DecodeStored(o);
      ASSERT_EQ(1, run.result) << "cut " << cut << " capacity " << capacity;
      EXPECT_EQ(0u, run.output.size() % 32768) << "only whole windows were written";
      EXPECT_TRUE(IsPrefix(run.output, data));
      if (capacity == 7) first = run.output;
      else EXPECT_EQ(first.size(), run.output.size()) << "cut " << cut;
    }
  }
}

#ifndef _WIN32
TEST_F(Decoder, AllocationFailuresGiveThreeAndLeakNothing) {
  // Fixed, dynamic and fixed blocks again: each allocation of the decode,
  // however many there are (the decoder keeps its memory from one stream to
  // the next, so there may be none), fails once; every failure gives 3, and
  // the fixture's leak check covers every run.
  Bytes lit = LengthsOf({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, 258);
  Bytes stream = PackedWriter().Fixed(false).Literals("ab").End()
                     .Dynamic(false, lit, {1}).Literals("ab").Match(3, 1).End()
                     .Fixed(true).Literals("a").End().Bytes();
  Outcome clean = Decode(stream, Options());
  ASSERT_EQ(0, clean.result);
  ASSERT_EQ(Text("ababbbba"), clean.output);

  for (int n = 1; n <= clean.allocations; ++n) {
    Options o;
    o.arm = [n] { hostfaults::FailAlloc(n); };
    Outcome run = DecodeStored(o);
    EXPECT_EQ(3, run.result) << "allocation " << n;
  }
  // An incomplete literal/length set whose shortest code has 15 bits is
  // invalid (1); whichever of its decode's allocations fails, it is 3.
  Bytes huge(257, 0);
  huge['a'] = 15;
  huge[256] = 15;
  Bytes hugeStream = PackedWriter().Dynamic(true, huge, {1}).Bytes();
  Outcome incomplete = Decode(hugeStream);
  EXPECT_EQ(1, incomplete.result);

  for (int n = 1; n <= incomplete.allocations; ++n) {
    Options o;
    o.arm = [n] { hostfaults::FailAlloc(n); };
    EXPECT_EQ(3, DecodeStored(o).result) << "allocation " << n;
  }
}

TEST_F(Decoder, CancelledReadStopsTheDecode) {
  Bytes data = SampleData(100000, 21);
  Bytes stream = Pack(data, Blocks::Mixed).stream;
  struct Case {
    int failingRead;
    std::vector<int> answers;
    int result;
  } cases[] = {
    {1, {IDCANCEL}, -1},
    {3, {IDCANCEL}, -1},
    {3, {IDRETRY}, 0},  // the retried read goes on where the stream stood
  };
  Store(stream);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read " << c.failingRead << ", " << c.answers.size() << " answer(s)");
    MessageScript script(c.answers);
    Options o;
    o.inCapacity = 4096;
    int failing = c.failingRead;
    o.arm = [failing] { hostfaults::FailRead(failing); };
    Outcome run = DecodeStored(o);
    EXPECT_EQ(c.result, run.result);
    EXPECT_EQ(c.answers.size(), script.boxes().size());
    if (c.result == 0) EXPECT_TRUE(run.output == data);
    else EXPECT_TRUE(IsPrefix(run.output, data));
  }
}

TEST_F(Decoder, CancelledWriteStopsTheDecode) {
  Bytes data = SampleData(100000, 22);
  Bytes small = SampleData(5000, 23);
  struct Case {
    const char* name;
    const Bytes* data;
    int failingWrite;
  } cases[] = {
    {"first window", &data, 1},
    {"a later write of the first window", &data, 3},
    {"a later window", &data, 20},
    {"final write", &small, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = Pack(*c.data, Blocks::Mixed).stream;
    MessageScript script({IDCANCEL});
    Options o;
    o.outCapacity = 4096;
    int failing = c.failingWrite;
    o.arm = [failing] { hostfaults::FailWrite(failing); };
    Outcome run = Decode(stream, o);
    EXPECT_EQ(-1, run.result);
    EXPECT_EQ(1u, script.boxes().size());
  }
}
#endif

namespace {

// The decoder against the frozen one it replaced (fuzz/reference), as the
// differential fuzz target compares them, but in this build: the shipped
// program is 32-bit, the fuzzers run 64-bit only. The fuzz target's seeds,
// its corpus when one was grown in this tree, and streams made and damaged
// here go through both, through a small input buffer (the plain loop, buffer
// ends everywhere), a 32 KB one over a file that goes on after the stream
// (the fast loop), and from memory.
struct Comparison {
  int result;
  long taken;
  Bytes output;
};

class DecoderAgainstReference : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    lstrcpyA(State.ErrorPath, "C:\\setup.exe");
    lstrcpyA(State.TargetPath, "C:\\target.dll");
  }
  void TearDown() override { FreePathBuffers(); }

  Comparison Run(int (*decode)(BufferedFile*, BufferedFile*), const Bytes& data, WORD capacity, bool memory) {
    Comparison c;
    HFILE out = _lcreat(dir.file("out.bin").c_str(), 0);
    HFILE in = HFILE_ERROR;
    BufferedFile* input;
    if (memory) {
      input = OpenBufferedFile(HFILE_ERROR, 4, 0, FALSE);
      input->Buffer = input->Cursor = const_cast<BYTE*>(data.data());
      input->Count = (DWORD)data.size();
    } else {
      in = _lopen(dir.file("in.bin").c_str(), OF_READ);
      input = OpenBufferedFile(in, capacity, 0xFFFFFFFF, FALSE);
    }
    BufferedFile* output = OpenBufferedFile(out, 32768, 0, TRUE);
    c.result = decode(input, output);
    c.taken = memory ? (long)(data.size() - input->Count) : _llseek(in, 0, FILE_CURRENT) - (long)input->Count;
    CloseBufferedFile(output);
    if (memory) input->Buffer = nullptr;
    CloseBufferedFile(input);
    _lclose(out);
    if (in != HFILE_ERROR) _lclose(in);
    EXPECT_TRUE(ReadWholeFile(dir.file("out.bin"), &c.output));
    return c;
  }

  // Both decoders on one stream; false (with a failure) when they differ.
  bool Compare(const Bytes& stream, const std::string& name) {
    unsigned h = (unsigned)stream.size() * 2654435761u;
    if (!stream.empty()) h ^= stream[stream.size() / 2] * 40503u;
    WORD small = (WORD)(4 + h % 61);
    Bytes file = stream;
    file.insert(file.end(), 200, (uint8_t)(h >> 8));
    struct Way {
      const char* name;
      const Bytes* data;
      WORD capacity;
      bool memory;
    } ways[] = {{"small buffer", &stream, small, false},
                {"32 KB buffer, more data behind", &file, 32768, false},
                {"memory", &stream, 0, true}};
    for (const Way& w : ways) {
      if (!w.memory && !WriteWholeFile(dir.file("in.bin"), *w.data)) return false;
      Comparison ref = Run(ReferenceDecodePackedStream, *w.data, w.capacity, w.memory);
      Comparison ours = Run(DecodePackedStream, *w.data, w.capacity, w.memory);
      const char* what = ref.result != ours.result ? "result"
                         : ref.output != ours.output ? "output"
                         : ref.result == 0 && ref.taken != ours.taken ? "bytes taken"
                         : nullptr;
      if (what) {
        ADD_FAILURE() << name << ", " << w.name << ": " << what << " differs: results " << ref.result << " / "
                      << ours.result << ", outputs " << ref.output.size() << " / " << ours.output.size()
                      << " bytes, taken " << ref.taken << " / " << ours.taken;
        return false;
      }
    }
    return true;
  }

  TempDir dir;
};

std::vector<std::pair<std::string, Bytes>> FilesIn(const std::string& directory, size_t most) {
  std::vector<std::pair<std::string, Bytes>> files;
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    if (entry.is_regular_file(error)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    if (files.size() == most) break;
    Bytes bytes;
    if (ReadWholeFile(path.string(), &bytes)) files.push_back({path.filename().string(), bytes});
  }
  return files;
}

// The source tree as this build sees it: under Wine the Unix root is drive Z.
std::string SourcePath(const char* relative) {
#ifdef _WIN32
  return std::string("Z:") + DECODER_TEST_SOURCE_DIR + "/" + relative;
#else
  return std::string(DECODER_TEST_SOURCE_DIR) + "/" + relative;
#endif
}

TEST_F(DecoderAgainstReference, SeedsAndTheGrownCorpus) {
  auto seeds = FilesIn(SourcePath("fuzz/seeds/decoder"), 1000);
  ASSERT_GE(seeds.size(), 5u) << SourcePath("fuzz/seeds/decoder");
  // A fresh tree has no corpus; one that ran the fuzzers replays theirs.
  auto corpus = FilesIn(SourcePath("build/fuzz/corpus/fuzz_decoder_reference"), 1500);
  seeds.insert(seeds.end(), corpus.begin(), corpus.end());
  for (const auto& seed : seeds)
    if (!Compare(seed.second, seed.first)) return;
}

TEST_F(DecoderAgainstReference, MadeAndDamagedStreams) {
  // Sound streams of every block kind and size, then the same with bits
  // flipped, bytes dropped and cut short: every kind of invalid data in
  // every place.
  std::mt19937 rng(26);
  std::vector<Bytes> sound;
  Blocks kinds[] = {Blocks::Mixed, Blocks::Dynamic, Blocks::Fixed, Blocks::Stored};
  for (size_t size : {1u, 100u, 5000u, 40000u, 140000u})
    for (Blocks kind : kinds) sound.push_back(Pack(SampleData(size, (uint32_t)size + (uint32_t)kind), kind,
                                                   (uint32_t)size, 1000 + size / 3).stream);
  int n = 0;
  for (const Bytes& stream : sound) {
    if (!Compare(stream, "sound stream " + std::to_string(n))) return;
    for (int k = 0; k < 12; ++k) {
      Bytes damaged = stream;
      size_t at = rng() % damaged.size();
      switch (k % 4) {
        case 0: damaged[at] ^= (uint8_t)(1u << (rng() % 8)); break;
        case 1: damaged[at] = (uint8_t)rng(); damaged[rng() % damaged.size()] ^= 0x10; break;
        case 2: damaged.erase(damaged.begin() + (long)at); break;
        default: damaged.resize(at); break;
      }
      // Damage near the start reaches the block headers and code lengths.
      if (k >= 8 && damaged.size() > 2) damaged[rng() % std::min<size_t>(damaged.size(), 64)] ^= (uint8_t)rng();
      if (!Compare(damaged, "stream " + std::to_string(n) + ", damage " + std::to_string(k))) return;
    }
    ++n;
  }
}

}  // namespace
