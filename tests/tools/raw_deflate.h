// Hand-made raw Deflate streams (RFC 1951) for the rewriter tests, written
// bit by bit and independently of the tool's own bit writer, so that a bit
// order mistake in one does not hide the same mistake in the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rawdeflate {

// A literal (length 0) or a match.
struct Tok {
  int length;  // 0 for a literal
  int value;   // the byte, or the distance
};
std::vector<Tok> Literals(const std::vector<uint8_t>& bytes);

class Writer {
 public:
  Writer& Bits(uint32_t value, int count);
  Writer& Code(uint32_t code, int length);  // most significant bit first
  Writer& Align();
  std::vector<uint8_t> bytes() const { return bytes_; }
  size_t bitCount() const { return bits_; }

  // BFINAL, BTYPE 00, alignment, LEN, NLEN, the bytes.
  Writer& Stored(bool last, const std::vector<uint8_t>& data);
  Writer& Fixed(bool last, const std::vector<Tok>& tokens);
  // A dynamic block with the given lengths. The code-length code is given
  // too (by symbol; the writer sends HCLEN as the shortest Deflate-order
  // prefix that holds every non-zero length, plus extraCodeLengths more),
  // and the lengths are sent one symbol each (no 16/17/18) unless runs is set.
  Writer& Dynamic(bool last, const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& distance,
                  const std::vector<uint8_t>& codeLengthCode, const std::vector<Tok>& tokens, bool runs = false);

 private:
  void Bit(uint32_t b);
  void Tokens(const std::vector<Tok>& tokens, const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& distance);
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Canonical codes (RFC 1951 3.2.2), 0 for unused symbols.
std::vector<uint32_t> Codes(const std::vector<uint8_t>& lengths);
// A code-length code that covers every length value in lengths (and the run
// symbols when runs is set), all of 5 bits but padded out to a complete set.
std::vector<uint8_t> SimpleCodeLengthCode(const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& distance,
                                          bool runs = false);

// A complete set of n code lengths in which exactly the used symbols have
// codes, of k or k + 1 bits (k + 1 for the later ones).
std::vector<uint8_t> FlatLengths(size_t n, const std::vector<int>& used);
// The bytes that the tokens stand for, appended to history.
void Expand(const std::vector<Tok>& tokens, std::vector<uint8_t>& history);

}  // namespace rawdeflate
