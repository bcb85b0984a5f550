// The Authenticode certificate table of a PE file: where the security
// directory entry of the optional header says it is, and whether it sits
// where a signing tool puts it, at the end of the file behind the data it
// signs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setuppack {

struct PeSignature {
  bool pe = false;            // an MZ image with a PE optional header that has a security entry
  uint64_t entryAt = 0;       // file offset of the security directory entry (offset, size)
  uint32_t offset = 0, size = 0;  // the entry: a file offset (not a virtual address) and a length
  bool present() const { return size != 0 || offset != 0; }
};

// Reads the security directory entry; never reads outside [data, data + size).
// A file that is not a PE image, or whose optional header has fewer than five
// data directories, has none: pe false or offset and size 0.
PeSignature ReadPeSignature(const uint8_t* data, size_t size);

// The fields that signing writes into the headers and that the integrity
// values read as zero: the PE checksum (4 bytes at the optional header's
// offset 64) and the certificate table's directory entry (8 bytes). None
// for bytes that hold no PE header.
struct SignedField {
  uint64_t offset;
  uint32_t size;
};
std::vector<SignedField> SignedFields(const uint8_t* data, size_t size);

// The file offset at which the data covered by the signature ends, when the
// certificate table is where signing tools put it: at the end of the file,
// at an 8-byte boundary, behind at most 7 zero bytes of padding after
// dataEnd (which the caller knows from its own layout). Anything else is a
// problem: a table outside the file, one that does not end it, padding that
// is not zero, a table whose entries (WIN_CERTIFICATE) do not fill it.
std::vector<std::string> CheckCertificateTable(const uint8_t* data, size_t size, const PeSignature& s,
                                               uint64_t dataEnd);

// "signed: Authenticode certificate table, N bytes at offset X" or "not signed".
std::string SignatureSummary(const PeSignature& s);

}  // namespace setuppack
