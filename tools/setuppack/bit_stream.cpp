/*
 * Reads and writes values packed from the lowest bit of each byte upward, and copies runs of bits
 * between unequal offsets. Plain values go out low bit first, while PutCode reverses a code so
 * that its high bit leads. All bit output passes through Put, which trusts bitCount_ to tell
 * whether the last byte has room.
 */
#include "bit_stream.h"

#include <cstring>

namespace setuppack {

uint32_t BitReader::Bits(unsigned n) {
  if (n == 0) return 0;
  // Checked before anything is read, so a failed read leaves the position unchanged.
  if (position_ + n > sizeInBits()) throw BitStreamEnd();
  uint32_t value = 0;
  unsigned done = 0;
  while (done < n) {
    size_t byte = (size_t)(position_ >> 3);
    unsigned shift = (unsigned)(position_ & 7);
    unsigned take = 8 - shift;
    if (take > n - done) take = n - done;
    // Reading 5 bits at bit offset 6 takes 2 from this byte, then 3 from the next, placed at bit 2
    // of the value.
    uint32_t piece = ((uint32_t)data_[byte] >> shift) & ((1u << take) - 1);
    value |= piece << done;
    done += take;
    position_ += take;
  }
  return value;
}

void BitReader::SkipBytes(size_t n) {
  if (position_ + (uint64_t)n * 8 > sizeInBits()) throw BitStreamEnd();
  position_ += (uint64_t)n * 8;
}

void BitWriter::Put(uint32_t value, unsigned n) {
  while (n > 0) {
    unsigned shift = (unsigned)(bitCount_ & 7);
    if (shift == 0) bytes_.push_back(0);
    unsigned take = 8 - shift;
    if (take > n) take = n;
    bytes_.back() |= (uint8_t)((value & ((1u << take) - 1)) << shift);
    value = take < 32 ? value >> take : 0;
    n -= take;
    bitCount_ += take;
  }
}

uint32_t ReverseBits(uint32_t code, unsigned length) {
  uint32_t r = 0;
  // Code 110 of length 3 becomes 011, which Put sends as 1, 1, 0.
  for (unsigned i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

void BitWriter::PutCode(uint32_t code, unsigned length) { Put(ReverseBits(code, length), length); }

// 13 becomes 16 and 16 stays; the skipped bits are zero because Put starts each byte at 0.
void BitWriter::AlignToByte() { bitCount_ = (bitCount_ + 7) & ~uint64_t(7); }

void BitWriter::PutBytes(const uint8_t* data, size_t n) {
  // Only ever called on a byte boundary, where a plain append is exact.
  bytes_.insert(bytes_.end(), data, data + n);
  bitCount_ += (uint64_t)n * 8;
}

void BitWriter::CopyBits(const uint8_t* source, uint64_t from, uint64_t to) {
  // Up to 24 bits per step, so that one step never needs more than four source
  // bytes and both sides may sit at any bit offset.
  while (from < to) {
    unsigned n = to - from > 24 ? 24 : (unsigned)(to - from);
    size_t byte = (size_t)(from >> 3);
    unsigned shift = (unsigned)(from & 7);
    size_t need = (shift + n + 7) / 8;
    uint32_t word = 0;
    for (size_t i = 0; i < need; ++i) word |= (uint32_t)source[byte + i] << (8 * i);
    Put((word >> shift) & ((1u << n) - 1), n);
    from += n;
  }
}

}  // namespace setuppack
