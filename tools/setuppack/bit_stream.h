// Least-significant-bit-first bit streams, the bit order of Deflate and of the
// packed streams alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace setuppack {

// Thrown by BitReader when a field runs past the end of its input.
class BitStreamEnd : public std::runtime_error {
 public:
  BitStreamEnd() : std::runtime_error("the stream ends in the middle of a block") {}
};

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // n (0..32) bits as a number, first bit read in bit 0.
  uint32_t Bits(unsigned n);
  uint32_t Bit() { return Bits(1); }
  void AlignToByte() { position_ = (position_ + 7) & ~uint64_t(7); }
  uint64_t position() const { return position_; }  // in bits
  size_t bytePosition() const { return (size_t)(position_ >> 3); }
  void SkipBytes(size_t n);
  uint64_t sizeInBits() const { return (uint64_t)size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t position_ = 0;
};

class BitWriter {
 public:
  // The low n (0..32) bits of value, bit 0 first.
  void Put(uint32_t value, unsigned n);
  // A Huffman code, which goes out most significant bit first.
  void PutCode(uint32_t code, unsigned length);
  void AlignToByte();
  void PutBytes(const uint8_t* data, size_t n);  // after AlignToByte
  // Appends bits [from, to) of source unchanged.
  void CopyBits(const uint8_t* source, uint64_t from, uint64_t to);
  uint64_t bitCount() const { return bitCount_; }
  // The bytes so far; the last one is padded with zero bits.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bitCount_ = 0;
};

uint32_t ReverseBits(uint32_t code, unsigned length);

}  // namespace setuppack
