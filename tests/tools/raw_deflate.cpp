/*
 * Builds raw Deflate streams bit by bit and works out the bytes that their tokens stand for.
 * Writer keeps only the bytes and a bit count, so blocks can be chained and each starts at the bit
 * where the last one ended. Fixed and Dynamic write their headers and then share one token
 * routine, which takes its codes from the code lengths through the canonical construction. The
 * same token list can go to a block method and to Expand, which gives the plain data to compare a
 * decoder's output with.
 */
#include "raw_deflate.h"

#include <algorithm>

namespace rawdeflate {

namespace {
const int kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
}  // namespace

std::vector<Tok> Literals(const std::vector<uint8_t>& bytes) {
  std::vector<Tok> t;
  for (uint8_t b : bytes) t.push_back({0, b});
  return t;
}

// A zero byte is appended at each byte boundary, so a zero bit only moves the count on.
void Writer::Bit(uint32_t b) {
  if (bits_ % 8 == 0) bytes_.push_back(0);
  if (b) bytes_.back() |= (uint8_t)(1u << (bits_ % 8));
  ++bits_;
}

Writer& Writer::Bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  return *this;
}

Writer& Writer::Code(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  return *this;
}

Writer& Writer::Align() {
  while (bits_ % 8) Bit(0);
  return *this;
}

std::vector<uint32_t> Codes(const std::vector<uint8_t>& lengths) {
  uint32_t count[17] = {}, next[17] = {};
  for (uint8_t l : lengths) ++count[l];
  // Symbols without a code must not shift the first code. Lengths {2, 1, 3, 3} then give first
  // codes 0, 2 and 6 for one, two and three bits, and the result {2, 0, 6, 7}. No length may
  // exceed 16, the last index of the tables.
  count[0] = 0;
  uint32_t code = 0;
  for (int k = 1; k <= 16; ++k) {
    code = (code + count[k - 1]) << 1;
    next[k] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

Writer& Writer::Stored(bool last, const std::vector<uint8_t>& data) {
  Bits(last, 1).Bits(0, 2).Align();
  // LEN has 16 bits, so data may hold at most 65,535 bytes.
  Bits((uint32_t)data.size(), 16).Bits((uint32_t)data.size() ^ 0xFFFF, 16);
  for (uint8_t b : data) Bits(b, 8);
  return *this;
}

void Writer::Tokens(const std::vector<Tok>& tokens, const std::vector<uint8_t>& litLen,
                    const std::vector<uint8_t>& distance) {
  std::vector<uint32_t> lc = Codes(litLen), dc = Codes(distance);
  for (const Tok& t : tokens) {
    if (t.length == 0) {
      Code(lc[(size_t)t.value], litLen[(size_t)t.value]);
      continue;
    }
    // Searches down for the largest base that fits: length 16 stops at base 15, symbol 267, with
    // extra bit 1. A match shorter than 3 would run off the front of the table.
    int s = 28;
    while (kLengthBase[s] > t.length) --s;
    if (t.length == 258) s = 28;
    Code(lc[(size_t)(257 + s)], litLen[(size_t)(257 + s)]);
    Bits((uint32_t)(t.length - kLengthBase[s]), kLengthExtra[s]);
    int d = 29;
    while (kDistBase[d] > t.value) --d;
    Code(dc[(size_t)d], distance[(size_t)d]);
    Bits((uint32_t)(t.value - kDistBase[d]), kDistExtra[d]);
  }
  Code(lc[256], litLen[256]);
}

Writer& Writer::Fixed(bool last, const std::vector<Tok>& tokens) {
  // Symbols 286 and 287 occur in no token but count in the code: with them the nine-bit codes
  // start at (48 + 152) * 2 = 400, without them at 396.
  std::vector<uint8_t> litLen(288), distance(30, 5);
  for (int i = 0; i < 288; ++i) litLen[(size_t)i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  Bits(last, 1).Bits(1, 2);
  Tokens(tokens, litLen, distance);
  return *this;
}

Writer& Writer::Dynamic(bool last, const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& distance,
                        const std::vector<uint8_t>& codeLengthCode, const std::vector<Tok>& tokens, bool runs) {
  Bits(last, 1).Bits(2, 2);
  Bits((uint32_t)litLen.size() - 257, 5).Bits((uint32_t)distance.size() - 1, 5);
  // The field holds the count less 4, so at least four lengths are sent even when fewer are
  // needed.
  int count = 4;
  for (int i = 0; i < 19; ++i)
    if (codeLengthCode[(size_t)kOrder[i]]) count = std::max(count, i + 1);
  Bits((uint32_t)count - 4, 4);
  for (int i = 0; i < count; ++i) Bits(codeLengthCode[(size_t)kOrder[i]], 3);
  std::vector<uint32_t> cc = Codes(codeLengthCode);
  // Both sets form one sequence, so a run may cross from one into the other.
  std::vector<uint8_t> all(litLen);
  all.insert(all.end(), distance.begin(), distance.end());
  for (size_t i = 0; i < all.size();) {
    size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) ++run;
    if (runs && all[i] == 0 && run >= 11) {
      size_t r = std::min<size_t>(run, 138);
      Code(cc[18], codeLengthCode[18]).Bits((uint32_t)(r - 11), 7);
      i += r;
    } else if (runs && all[i] == 0 && run >= 3) {
      size_t r = std::min<size_t>(run, 10);
      Code(cc[17], codeLengthCode[17]).Bits((uint32_t)(r - 3), 3);
      i += r;
    } else if (runs && i > 0 && all[i] == all[i - 1] && run >= 3) {
      // The first of a row of equal non-zero lengths is sent as itself, since symbol 16 repeats
      // its predecessor: seven 8s become one 8 and one repeat of six.
      size_t r = std::min<size_t>(run, 6);
      Code(cc[16], codeLengthCode[16]).Bits((uint32_t)(r - 3), 2);
      i += r;
    } else {
      Code(cc[all[i]], codeLengthCode[all[i]]);
      ++i;
    }
  }
  Tokens(tokens, litLen, distance);
  return *this;
}

std::vector<uint8_t> FlatLengths(size_t n, const std::vector<int>& used) {
  std::vector<uint8_t> lengths(n, 0);
  size_t count = used.size();
  if (count == 1) {
    lengths[(size_t)used[0]] = 1;  // the one-code shape: half of the space stays free
    return lengths;
  }
  int k = 0;
  while ((size_t)(1 << (k + 1)) <= count) ++k;
  // Five symbols give k = 2 and 8 - 5 = 3 short codes: three of 2 bits and two of 3 bits, 3/4 +
  // 2/8 = 1.
  size_t shortOnes = (size_t)(1 << (k + 1)) - count;
  for (size_t i = 0; i < count; ++i) lengths[(size_t)used[i]] = (uint8_t)(i < shortOnes ? k : k + 1);
  return lengths;
}

void Expand(const std::vector<Tok>& tokens, std::vector<uint8_t>& history) {
  for (const Tok& t : tokens) {
    if (t.length == 0) {
      history.push_back((uint8_t)t.value);
      continue;
    }
    // Copying byte by byte lets a match overlap its own output: length 6 at distance 3 turns abc
    // into abcabcabc.
    for (int i = 0; i < t.length; ++i) history.push_back(history[history.size() - (size_t)t.value]);
  }
}

std::vector<uint8_t> SimpleCodeLengthCode(const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& distance,
                                          bool runs) {
  std::vector<uint8_t> code(19, 0);
  for (uint8_t l : litLen) code[l] = 1;
  for (uint8_t l : distance) code[l] = 1;
  if (runs) code[16] = code[17] = code[18] = 1;
  // Lengths of 5 bits for up to 19 symbols leave room; fill the space with
  // shorter codes for the first symbols so that the set is complete.
  std::vector<int> used;
  for (int s = 0; s < 19; ++s)
    if (code[(size_t)s]) used.push_back(s);
  // A lone symbol gets an unused partner, because two one-bit codes make a complete set.
  if (used.size() == 1) used.push_back(used[0] == 0 ? 1 : 0);
  // n symbols: k = floor(log2 n); 2^(k+1) - n symbols get k bits, the rest k + 1.
  size_t n = used.size();
  int k = 0;
  while ((size_t)(1 << (k + 1)) <= n) ++k;
  size_t shortOnes = (size_t)(1 << (k + 1)) - n;
  // The ones so far were only marks for used symbols; the real lengths replace them.
  std::fill(code.begin(), code.end(), 0);
  for (size_t i = 0; i < n; ++i) code[(size_t)used[i]] = (uint8_t)(i < shortOnes ? k : k + 1);
  return code;
}

}  // namespace rawdeflate
