// SHA-256 (FIPS 180-4), for the digests that "list --hash" prints; small
// enough to keep the tool free of a crypto library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace setuppack {

class Sha256 {
 public:
  Sha256();
  void Update(const uint8_t* data, size_t n);
  std::string HexDigest();  // finishes the hash; call once

 private:
  void Block(const uint8_t* block);
  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes hashed
};

}  // namespace setuppack
