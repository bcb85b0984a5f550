// The length and distance alphabets and the fixed codes, shared by Deflate and
// the packed streams.
#pragma once
#include <cstdint>

namespace setuppack {

enum {
  END_OF_BLOCK = 256,
  LITLEN_SYMBOLS = 288,      // including the two that no block may use
  DISTANCE_SYMBOLS = 32,     // likewise 30 and 31
  MAX_LITLEN_CODES = 286,    // the most that the packed decoder accepts
  MAX_DISTANCE_CODES = 30,
  CODE_LENGTH_SYMBOLS = 19,
  MAX_STORED_LENGTH = 65535,
};

extern const uint16_t kLengthBase[29];
extern const uint8_t kLengthExtra[29];
extern const uint16_t kDistanceBase[30];
extern const uint8_t kDistanceExtra[30];

// Order in which the code-length code lengths are sent.
extern const uint8_t kDeflateCodeLengthOrder[19];
extern const uint8_t kPackedCodeLengthOrder[19];

// Lengths of the fixed codes (RFC 1951 3.2.6).
void FixedLitLenLengths(uint8_t lengths[LITLEN_SYMBOLS]);
void FixedDistanceLengths(uint8_t lengths[DISTANCE_SYMBOLS]);

// Symbol (257..285) for a match length 3..258, and its extra bits value.
unsigned LengthSymbol(unsigned length);
// Symbol (0..29) for a distance 1..32768.
unsigned DistanceSymbol(unsigned distance);

}  // namespace setuppack
