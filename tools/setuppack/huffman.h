// Canonical Huffman codes as Deflate defines them: building the codes from
// their lengths, decoding with them, judging a set of lengths the way the
// product's table builder does, and choosing length-limited lengths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_stream.h"

namespace setuppack {

enum { MAX_CODE_LENGTH = 15 };

// What the product's table builder makes of a set of code lengths.
enum class CodeSetShape {
  Complete,        // every code of the code space is used
  SingleShort,     // exactly one code, of length 1: accepted although half the space is free
  Empty,           // all lengths 0
  Incomplete,      // code space left over (and the longest code is longer than 1 bit)
  OverSubscribed,  // more codes than the code space holds
};
CodeSetShape ClassifyCodeSet(const uint8_t* lengths, size_t n);
const char* CodeSetShapeName(CodeSetShape shape);

// The canonical codes for the lengths (most significant bit first); 0 for unused symbols.
std::vector<uint16_t> CanonicalCodes(const uint8_t* lengths, size_t n);

// Bit-serial canonical decoder. Lenient on purpose: incomplete sets are taken,
// and only a code that is actually met in the unused space is an error, so
// that odd encoder output can be read first and judged afterwards.
class HuffmanDecoder {
 public:
  // False for an over-subscribed set or a length above 15.
  bool Build(const uint8_t* lengths, size_t n);
  // The symbol, or -1 for a code that no symbol owns (or no code at all).
  int Decode(BitReader& in) const;

 private:
  uint16_t count_[MAX_CODE_LENGTH + 1] = {};
  std::vector<uint16_t> symbols_;
};

// Optimal code lengths of at most maxLength bits for the frequencies
// (package-merge). Symbols of frequency 0 get length 0. With a single used
// symbol it gets length 1, with none all lengths are 0.
std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& frequencies, unsigned maxLength);

}  // namespace setuppack
