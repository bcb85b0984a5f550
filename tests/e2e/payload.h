// Reading and damaging setup files for the scenarios. This reader is written
// from the file format alone and shares no code with the program under test,
// so that a fault in the product's reader cannot hide in its own fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct PayloadRecord {
  size_t at = 0;        // file offset of the record
  uint16_t length = 0;  // RecordLength
  uint16_t flags = 0;
  std::string name;
  size_t fieldsEnd = 0;  // record offset behind the last field: 28 + n or 20 + n
  uint32_t dataOffset = 0, packedSize = 0;
  bool hasCrc = false;  // "ZIC1" and the packed stream's CRC-32 behind the last field
  uint32_t crc = 0;
  size_t nameAt() const { return at + 6; }
};

struct PayloadLayout {
  size_t markerAt = 0;  // file offset of the 6-byte marker 77 77 67 54 29 48
  uint16_t entryCount = 0;
  uint32_t directoryOffset = 0, directorySize = 0, dataOffset = 0, versionMS = 0, versionLS = 0;
  std::vector<PayloadRecord> records;

  // File offsets of the header fields.
  size_t entryCountAt() const { return markerAt + 6; }
  size_t directoryOffsetAt() const { return markerAt + 8; }
  size_t directorySizeAt() const { return markerAt + 12; }
  size_t versionMSAt() const { return markerAt + 20; }
  const PayloadRecord* Find(const std::string& name) const;  // case-insensitive
};

// Finds the locator block of the image (the first marker whose header points
// behind it) and walks the directory. False, with the reason, when the file
// does not hold a sound payload.
bool ParsePayload(const std::vector<uint8_t>& file, PayloadLayout* layout, std::string* why);

// For fixtures that change a setup file on purpose as a packer would have
// written it: recomputes its integrity values (each extended record's stream
// CRC, the block's records and image CRCs). False when the file carries none.
bool RecomputeIntegrity(std::vector<uint8_t>* file);
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

uint16_t Get16(const std::vector<uint8_t>& b, size_t at);
uint32_t Get32(const std::vector<uint8_t>& b, size_t at);
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v);

}  // namespace e2e
