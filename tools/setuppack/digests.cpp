/*
 * Wraps two library digests: a SHA-256 object fed by Update and finished by HexDigest, and a
 * CRC-32 function whose running state is just its argument and result. Failures in libcrypto
 * surface as std::runtime_error.
 */
#include "digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

namespace setuppack {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  // Freeing null is allowed, so this also serves when the constructor throws because no md could
  // be made.
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(new Context) {
  context_->md = EVP_MD_CTX_new();
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("libcrypto cannot start a SHA-256 digest");
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const uint8_t* data, size_t n) {
  if (n && EVP_DigestUpdate(context_->md, data, n) != 1) throw std::runtime_error("libcrypto: SHA-256 update failed");
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1) throw std::runtime_error("libcrypto: SHA-256 failed");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 gives "a7".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
  uLong value = crc;
  // crc32 takes an unsigned int length: feed large ranges in pieces.
  while (n) {
    // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
    uInt piece = n > (1u << 30) ? (1u << 30) : (uInt)n;
    value = crc32(value, data, piece);
    data += piece;
    n -= piece;
  }
  return (uint32_t)value;
}

}  // namespace setuppack
