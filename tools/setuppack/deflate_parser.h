// Reads a raw Deflate stream (RFC 1951) into its blocks, remembering where
// each part of each block lies in the bit stream so that the rewriter can
// copy the Huffman-coded parts unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace setuppack {

class DeflateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One literal (length 0) or one match.
struct Token {
  uint16_t length;  // 0 for a literal, else 3..258
  uint16_t value;   // the literal byte, or the distance 1..32768
};

struct RawBlock {
  enum Type { STORED = 0, FIXED = 1, DYNAMIC = 2 };
  Type type = STORED;
  bool last = false;
  uint64_t startBit = 0, endBit = 0;  // the whole block

  // Stored blocks: LEN and where the bytes start (always a whole byte).
  uint16_t storedLength = 0;
  size_t storedOffset = 0;

  // Dynamic blocks.
  unsigned litLenCount = 0;    // HLIT + 257
  unsigned distanceCount = 0;  // HDIST + 1
  uint8_t codeLengthLengths[19] = {};  // by code-length symbol
  std::vector<uint8_t> lengths;        // the litLenCount + distanceCount code lengths
  uint64_t sequenceStartBit = 0, sequenceEndBit = 0;  // the coded code lengths

  // Fixed and dynamic blocks: the coded data, end-of-block code included.
  uint64_t dataStartBit = 0, dataEndBit = 0;
  std::vector<Token> tokens;
  bool hasMatch = false;

  // The bytes of the uncompressed data that this block produces.
  size_t outputStart = 0, outputLength = 0;
};

// The whole stream, up to and including the block with BFINAL set. Throws
// DeflateFormatError for anything RFC 1951 forbids (and for input that ends
// early); bytes after the last block are reported as an error too, since the
// compressor's output must be exactly one stream.
std::vector<RawBlock> ParseRawDeflate(const uint8_t* data, size_t size);

}  // namespace setuppack
