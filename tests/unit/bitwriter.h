// Writers for building packed streams in tests, field by field: a bit writer
// (least significant bit of each byte first), canonical Huffman codes made
// from code lengths, and a block writer that knows the packed-stream layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

class BitWriter {
 public:
  // A number, least significant bit first: header fields, extra bits, LEN.
  BitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // A Huffman code, most significant bit first.
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  // Zero bits up to the next byte boundary.
  BitWriter& Align() {
    while (bits_ % 8) Bit(0);
    return *this;
  }
  BitWriter& Byte(uint8_t b) { return Bits(b, 8); }
  BitWriter& Raw(const std::vector<uint8_t>& data) {
    for (uint8_t b : data) Byte(b);
    return *this;
  }
  size_t BitCount() const { return bits_; }
  // The stream so far, the last byte padded with zero bits.
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  void Bit(uint32_t b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= (uint8_t)(1u << (bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// The canonical codes of RFC 1951 3.2.2 for a set of code lengths.
struct CanonicalCode {
  CanonicalCode() = default;
  explicit CanonicalCode(std::vector<uint8_t> lens) : lengths(std::move(lens)), codes(lengths.size()) {
    uint32_t count[17] = {}, next[17] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int k = 1; k <= 16; ++k) {
      code = (code + count[k - 1]) << 1;
      next[k] = code;
    }
    for (size_t i = 0; i < lengths.size(); ++i)
      if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
  // A symbol without a code would silently vanish from the stream.
  void Put(BitWriter& w, int symbol) const {
    if (symbol < 0 || (size_t)symbol >= lengths.size() || !lengths[symbol]) {
      fprintf(stderr, "test stream codes symbol %d, which has no code\n", symbol);
      abort();
    }
    w.Code(codes[symbol], lengths[symbol]);
  }

  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};

struct SymbolCode {
  int symbol;
  int extraBits;
  uint32_t extraValue;
};

inline SymbolCode LengthSymbol(int length) {
  static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  int i = 28;
  while (base[i] > length) --i;
  return {257 + i, extra[i], (uint32_t)(length - base[i])};
}

inline SymbolCode DistanceSymbol(int distance) {
  static const int base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int i = 29;
  while (base[i] > distance) --i;
  return {i, i < 4 ? 0 : i / 2 - 1, (uint32_t)(distance - base[i])};
}

// Lengths of the fixed literal/length (288) and distance (32) codes; the
// last two of each exist in the code but no block may use them.
inline std::vector<uint8_t> FixedLitLengths() {
  std::vector<uint8_t> l(288);
  for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return l;
}
inline std::vector<uint8_t> FixedDistLengths() { return std::vector<uint8_t>(32, 5); }

// Block headers: type in the first three bits, the last-block flag in the fourth.
enum { BLOCK_FIXED = 5, BLOCK_DYNAMIC = 6, BLOCK_STORED = 7 };

class PackedWriter : public BitWriter {
 public:
  PackedWriter& Header(int type, bool last) {
    Bits((uint32_t)type | (last ? 8u : 0u), 4);
    return *this;
  }
  // A stored block: alignment, LEN and the bytes (no NLEN).
  PackedWriter& Stored(const std::vector<uint8_t>& data, bool last) {
    Header(BLOCK_STORED, last);
    Align();
    Bits((uint32_t)data.size(), 16);
    Raw(data);
    return *this;
  }
  // A fixed block's header; the symbols that follow use the fixed codes.
  PackedWriter& Fixed(bool last) {
    Header(BLOCK_FIXED, last);
    Use(CanonicalCode(FixedLitLengths()), CanonicalCode(FixedDistLengths()));
    return *this;
  }
  // The header of a dynamic block whose code-length code has the given 19
  // lengths (indexed by code-length symbol), of which the first `sent` in
  // transmission order are written. The code-length symbols follow with
  // LengthSymbolCode.
  PackedWriter& DynamicHeader(bool last, int litCount, int distCount, const std::vector<uint8_t>& clLengths,
                              int sent = 19) {
    static const int order[19] = {18, 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Header(BLOCK_DYNAMIC, last);
    Bits((uint32_t)(litCount - 257), 5);
    Bits((uint32_t)(distCount - 1), 5);
    Bits((uint32_t)(sent - 4), 4);
    for (int i = 0; i < sent; ++i) Bits(clLengths[order[i]], 3);
    cl_ = CanonicalCode(clLengths);
    return *this;
  }
  // One code-length symbol (0..18) with its extra bits (repeat count minus 3 or 11).
  PackedWriter& LengthSymbolCode(int symbol, uint32_t extra = 0) {
    cl_.Put(*this, symbol);
    if (symbol == 16) Bits(extra, 2);
    if (symbol == 17) Bits(extra, 3);
    if (symbol == 18) Bits(extra, 7);
    return *this;
  }
  // A whole dynamic block header that sends every length with its own
  // code-length symbol, through a complete code over all 19 symbols.
  PackedWriter& Dynamic(bool last, const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist) {
    std::vector<uint8_t> cl(19, 4);
    for (int s = 13; s < 19; ++s) cl[s] = 5;
    DynamicHeader(last, (int)lit.size(), (int)dist.size(), cl);
    for (uint8_t l : lit) LengthSymbolCode(l);
    for (uint8_t l : dist) LengthSymbolCode(l);
    Use(CanonicalCode(lit), CanonicalCode(dist));
    return *this;
  }
  PackedWriter& Use(CanonicalCode lit, CanonicalCode dist) {
    lit_ = std::move(lit);
    dist_ = std::move(dist);
    return *this;
  }

  PackedWriter& LitLen(int symbol) {
    lit_.Put(*this, symbol);
    return *this;
  }
  PackedWriter& Dist(int symbol) {
    dist_.Put(*this, symbol);
    return *this;
  }
  PackedWriter& Literal(uint8_t byte) { return LitLen(byte); }
  PackedWriter& Literals(const char* text) {
    while (*text) Literal((uint8_t)*text++);
    return *this;
  }
  PackedWriter& Match(int length, int distance) {
    SymbolCode l = LengthSymbol(length), d = DistanceSymbol(distance);
    LitLen(l.symbol);
    Bits(l.extraValue, l.extraBits);
    Dist(d.symbol);
    Bits(d.extraValue, d.extraBits);
    return *this;
  }
  PackedWriter& End() { return LitLen(256); }

 private:
  CanonicalCode lit_, dist_, cl_;
};
