/*
 * Finds the Authenticode certificate table of a PE image held in memory and judges whether it sits
 * where a signature over the whole file would put it. The reader goes from the DOS header through
 * the PE header to the security directory entry; the check then takes that result with the same
 * bytes and the caller's figure for where the payload ends. Malformed input gives an empty result
 * from the readers and sentences from the check, so callers test what comes back.
 */
#include "pe_signature.h"

namespace setuppack {

namespace {

// Assembles little-endian values byte by byte, so p needs no alignment. Neither helper knows the
// buffer's length: the caller checks the range first.
uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return (uint32_t)U16(p) | (uint32_t)U16(p + 2) << 16; }

const uint16_t kCertificateRevision = 0x0200;  // WIN_CERT_REVISION_2_0
const uint16_t kPkcsSignedData = 0x0002;       // WIN_CERT_TYPE_PKCS_SIGNED_DATA
const uint32_t kSecurityDirectory = 4;

}  // namespace

PeSignature ReadPeSignature(const uint8_t* data, size_t size) {
  PeSignature s;
  if (size < 0x40 || U16(data) != 0x5A4D) return s;
  // Held in 64 bits so that pe + 24 cannot wrap: a field of 0xFFFFFFF0 gives a sum beyond size and
  // is refused.
  uint64_t pe = U32(data + 0x3C);
  if (pe + 24 > size || U32(data + pe) != 0x00004550) return s;
  uint64_t optionalSize = U16(data + pe + 20);
  uint64_t optional = pe + 24;
  if (optionalSize < 2 || optional + optionalSize > size) return s;
  uint16_t magic = U16(data + optional);
  // The directory count sits at 92 in PE32 and at 108 in PE32+. The entry follows at 92 + 4 + 4 *
  // 8 = 128, or at 108 + 36 = 144.
  uint64_t countField = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
  if (!countField || optionalSize < countField + 4) return s;
  uint64_t entry = countField + 4 + kSecurityDirectory * 8;
  if (U32(data + optional + countField) <= kSecurityDirectory || optionalSize < entry + 8) return s;
  s.pe = true;
  s.entryAt = optional + entry;
  s.offset = U32(data + s.entryAt);
  s.size = U32(data + s.entryAt + 4);
  return s;
}

std::vector<SignedField> SignedFields(const uint8_t* data, size_t size) {
  std::vector<SignedField> fields;
  if (size < 0x40 || U16(data) != 0x5A4D) return fields;
  uint64_t pe = U32(data + 0x3C);
  // Room for the longer (PE32+) optional header up to its certificate entry.
  if (pe + 24 + 152 > size || U32(data + pe) != 0x00004550) return fields;
  uint64_t optional = pe + 24;
  fields.push_back({optional + 64, 4});
  // The same 144 and 128 that ReadPeSignature works out from the count field.
  fields.push_back({optional + (U16(data + optional) == 0x20B ? 144 : 128), 8});
  return fields;
}

std::vector<std::string> CheckCertificateTable(const uint8_t* data, size_t size, const PeSignature& s,
                                               uint64_t dataEnd) {
  std::vector<std::string> problems;
  if (!s.present()) return problems;
  std::string table = "the certificate table (offset " + std::to_string(s.offset) + ", " + std::to_string(s.size) +
                      " bytes)";
  uint64_t end = (uint64_t)s.offset + s.size;
  // An entry with an offset but size 0 counts as present and is refused here. The reads below rely
  // on the table lying inside the file.
  if (s.size == 0 || end > size) {
    problems.push_back(table + " is not inside the file (" + std::to_string(size) + " bytes)");
    return problems;
  }
  if (end != size || s.offset < dataEnd) {
    problems.push_back(table + " does not follow the payload at the end of the file: the stub was signed before "
                       "the payload was added, so the signature does not cover the setup file; build from an "
                       "unsigned stub and sign the finished file");
    return problems;
  }
  if (s.offset % 8 != 0) problems.push_back(table + " does not start at an 8-byte boundary");
  // The return above guarantees offset >= dataEnd, so the difference cannot wrap. With dataEnd
  // 1003 and a table at 1008, the 5 bytes between must be zero.
  if (s.offset - dataEnd >= 8)
    problems.push_back(std::to_string(s.offset - dataEnd) + " bytes lie between the end of the payload (" +
                       std::to_string(dataEnd) + ") and " + table + "; signing pads to the next 8-byte boundary only");
  else
    for (uint64_t i = dataEnd; i < s.offset; ++i)
      if (data[i] != 0) {
        problems.push_back("the padding in front of " + table + " is not zero");
        break;
      }
  // WIN_CERTIFICATE entries: dwLength (header included), wRevision,
  // wCertificateType, the certificate; each starts at an 8-byte boundary.
  uint64_t at = s.offset;
  while (at < end) {
    if (end - at < 8) {
      problems.push_back(table + ": an entry at offset " + std::to_string(at) + " is shorter than its header");
      break;
    }
    uint32_t length = U32(data + at);
    // The minimum of 8 also makes each pass advance; a length of 0 would loop forever.
    if (length < 8 || length > end - at) {
      problems.push_back(table + ": the entry at offset " + std::to_string(at) + " says it is " +
                         std::to_string(length) + " bytes long, which does not fit the table");
      break;
    }
    if (U16(data + at + 4) != kCertificateRevision || U16(data + at + 6) != kPkcsSignedData)
      problems.push_back(table + ": the entry at offset " + std::to_string(at) +
                         " is not a PKCS #7 signature (revision 2.0, type 2)");
    // A length of 1235 moves on by 1240. The last step may land up to 7 bytes past end, which
    // simply ends the loop.
    at += ((uint64_t)length + 7) & ~uint64_t(7);
  }
  return problems;
}

std::string SignatureSummary(const PeSignature& s) {
  if (!s.present()) return "not signed";
  return "signed: Authenticode certificate table, " + std::to_string(s.size) + " bytes at offset " +
         std::to_string(s.offset);
}

}  // namespace setuppack
