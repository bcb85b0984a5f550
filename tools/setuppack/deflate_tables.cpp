/*
 * Holds the tables that turn length and distance symbols into a base plus extra bits, and the
 * searches that go the other way. The base tables ascend, and both searches rely on that.
 */
#include "deflate_tables.h"

namespace setuppack {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

const uint8_t kDeflateCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint8_t kPackedCodeLengthOrder[19] = {18, 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// All 288 symbols are needed to fill the code space: 24 codes of 7 bits, 152 of 8 and 112 of 9.
void FixedLitLenLengths(uint8_t lengths[LITLEN_SYMBOLS]) {
  for (int i = 0; i < LITLEN_SYMBOLS; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
}

void FixedDistanceLengths(uint8_t lengths[DISTANCE_SYMBOLS]) {
  for (int i = 0; i < DISTANCE_SYMBOLS; ++i) lengths[i] = 5;
}

unsigned LengthSymbol(unsigned length) {
  // Symbol 284 could also reach 258, as 227 + 31, but 258 has its own symbol without extra bits.
  if (length == 258) return 285;
  unsigned s = 0;
  while (s + 1 < 28 && kLengthBase[s + 1] <= length) ++s;
  return 257 + s;
}

// Picks the last base not above the distance: 100 gives symbol 13 (base 97), leaving 3 for the
// extra bits.
unsigned DistanceSymbol(unsigned distance) {
  unsigned s = 0;
  while (s + 1 < 30 && kDistanceBase[s + 1] <= distance) ++s;
  return s;
}

}  // namespace setuppack
