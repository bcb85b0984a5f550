#include "payload.h"

#include <cstring>
#include <strings.h>

namespace e2e {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// The pointer aims into records, so it lasts only while that vector is unchanged; null means no
// match.
const PayloadRecord* PayloadLayout::Find(const std::string& name) const {
  for (const PayloadRecord& r : records)
    if (strcasecmp(r.name.c_str(), name.c_str()) == 0) return &r;
  return nullptr;
}

bool ParsePayload(const std::vector<uint8_t>& file, PayloadLayout* out, std::string* why) {
  static const uint8_t kMarker[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
  PayloadLayout p;
  bool found = false;
  for (size_t i = 0; i + 32 <= file.size(); ++i) {
    if (memcmp(&file[i], kMarker, 6) != 0) continue;
    uint32_t offset = Get32(file, i + 8), size = Get32(file, i + 12);
    if (offset > i && offset <= file.size() && size <= file.size() - offset) {
      p.markerAt = i;
      found = true;
      break;
    }
  }
  if (!found) {
    *why = "no locator block whose directory lies inside the file";
    return false;
  }
  p.entryCount = Get16(file, p.entryCountAt());
  p.directoryOffset = Get32(file, p.directoryOffsetAt());
  p.directorySize = Get32(file, p.directorySizeAt());
  p.dataOffset = Get32(file, p.markerAt + 16);
  p.versionMS = Get32(file, p.versionMSAt());
  p.versionLS = Get32(file, p.markerAt + 24);
  size_t at = p.directoryOffset, end = p.directoryOffset + p.directorySize;
  for (unsigned i = 0; i < p.entryCount; ++i) {
    if (at + 6 > end) {
      *why = "record " + std::to_string(i) + " starts past the directory";
      return false;
    }
    PayloadRecord r;
    r.at = at;
    r.length = Get16(file, at);
    r.flags = Get16(file, at + 2);
    size_t n = 0;
    while (at + 6 + n < end && file[at + 6 + n]) ++n;
    r.name.assign(reinterpret_cast<const char*>(&file[at + 6]), n);
    size_t minimum = (r.flags & 0x0016) ? 28 + n : 20 + n;
    if (r.length < minimum || at + r.length > end) {
      *why = "record " + std::to_string(i) + " (" + r.name + ") has a bad length";
      return false;
    }
    r.fieldsEnd = minimum;
    r.dataOffset = Get32(file, at + minimum - 10);
    r.packedSize = Get32(file, at + minimum - 6);
    r.hasCrc = r.length == minimum + 8 && memcmp(&file[at + minimum], "ZIC1", 4) == 0;
    if (r.hasCrc) r.crc = Get32(file, at + minimum + 4);
    p.records.push_back(r);
    at += r.length;
  }
  *out = p;
  return true;
}

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

bool RecomputeIntegrity(std::vector<uint8_t>* file) {
  std::vector<uint8_t>& f = *file;
  PayloadLayout l;
  std::string why;
  if (!ParsePayload(f, &l, &why) || l.records.empty() || !l.records.front().hasCrc) return false;
  for (const PayloadRecord& r : l.records)
    if (r.hasCrc && r.dataOffset + (size_t)r.packedSize <= f.size())
      Put32(f, r.at + r.fieldsEnd + 4, Crc32(&f[r.dataOffset], r.packedSize));
  size_t recordsEnd = l.records.back().at + l.records.back().length;
  if (memcmp(&f[recordsEnd], "ZID1", 4) != 0) return false;
  Put32(f, recordsEnd + 4, Crc32(&f[l.directoryOffset], recordsEnd - l.directoryOffset));
  // The image with the PE checksum and the certificate entry read as zero.
  std::vector<uint8_t> image(f.begin(), f.begin() + l.directoryOffset);
  size_t head = image.size() < 32768 ? image.size() : 32768;
  uint32_t pe = Get32(image, 0x3C);
  if (head >= 0x40 && image[0] == 'M' && image[1] == 'Z' && pe + 24 + 152 <= head && Get32(image, pe) == 0x4550) {
    size_t optional = pe + 24;
    Put32(image, optional + 64, 0);
    size_t entry = optional + (Get16(image, optional) == 0x20B ? 144 : 128);
    Put32(image, entry, 0);
    Put32(image, entry + 4, 0);
  }
  Put32(f, recordsEnd + 8, Crc32(image.data(), image.size()));
  return true;
}

}  // namespace e2e
