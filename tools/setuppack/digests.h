// The digests that setuppack writes and prints, from well-kept libraries:
// SHA-256 from OpenSSL's libcrypto (list --hash), CRC-32 from zlib (the
// integrity values). The setup program computes the CRC with its own code,
// so the two implementations check each other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace setuppack {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  void Update(const uint8_t* data, size_t n);
  std::string HexDigest();  // finishes the hash; call once

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// zlib's crc32, over any length; chains as crc32 does (start with 0).
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

}  // namespace setuppack
