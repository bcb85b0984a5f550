/*
 * Finds the payload marker in a stub and computes where the parts of a setup file go.
 * FindStubLocator accepts a stub only if FindMarkers reports a single marker with a zeroed header
 * behind it, and ComposeSetup then fills in that header at the returned offset. Sizes are added up
 * in 64 bits and checked before they are narrowed to the 16-bit and 32-bit fields of the format.
 */
#include "setup_layout.h"

#include <cstring>
#include <stdexcept>

#include "archive/directory.h"
#include "archive/locator.h"
#include "common/bytes.h"

namespace setuppack {

std::vector<size_t> FindMarkers(const uint8_t* data, size_t size) {
  std::vector<size_t> found;
  // Adding on the left keeps the test right for inputs shorter than a marker, where size -
  // PAYLOAD_MARKER_SIZE would wrap.
  for (size_t i = 0; i + PAYLOAD_MARKER_SIZE <= size; ++i) {
    if (data[i] == PayloadMarker[0] && memcmp(data + i, PayloadMarker, PAYLOAD_MARKER_SIZE) == 0) found.push_back(i);
  }
  return found;
}

size_t FindStubLocator(const std::vector<uint8_t>& stub) {
  std::vector<size_t> markers = FindMarkers(stub.data(), stub.size());
  if (markers.empty()) throw std::invalid_argument("no payload marker (77 77 67 54 29 48) in the stub");
  if (markers.size() > 1) {
    std::string where;
    for (size_t m : markers) where += (where.empty() ? "" : ", ") + std::to_string(m);
    throw std::invalid_argument(std::to_string(markers.size()) +
                                " payload markers in the stub (at offsets " + where + "); it must hold exactly one");
  }
  size_t m = markers[0];
  if (stub.size() - m < LOCATOR_SIZE)
    throw std::invalid_argument("the payload marker at offset " + std::to_string(m) +
                                " is not followed by the 26 bytes of the header");
  for (size_t i = PAYLOAD_MARKER_SIZE; i < LOCATOR_SIZE; ++i)
    if (stub[m + i] != 0)
      throw std::invalid_argument("the 26 bytes behind the payload marker at offset " + std::to_string(m) +
                                  " are not zero: the stub already carries a payload header");
  return m;
}

uint16_t SizeInKB(uint64_t size) {
  // 0 bytes give 0, 1 and 1024 give 1, 1025 gives 2.
  uint64_t kb = (size + 1023) / 1024;
  if (kb > 0xFFFF)
    throw std::invalid_argument(std::to_string(size) + " bytes is too large for SizeKB (at most 65535 KB)");
  return (uint16_t)kb;
}

SetupImage ComposeSetup(const std::vector<uint8_t>& stub, size_t markerOffset, const LayoutHeader& header,
                        const std::vector<LayoutEntry>& entries) {
  SetupImage out;
  if (entries.size() > 0xFFFF) throw std::invalid_argument("more than 65535 entries");
  uint64_t recordBytes = 0;
  for (const LayoutEntry& e : entries) recordBytes += RecordSizeFor(e.flags, (DWORD)e.name.size());
  // With a stub of 1000 bytes, 60 bytes of records and 4 of padding, the directory starts at 1000
  // and the data at 1064; streams of 10 and 20 bytes then start at 1064 and 1074, and the file
  // ends at 1094.
  uint64_t directoryOffset = stub.size();
  uint64_t directorySize = recordBytes + header.padding;
  uint64_t dataOffset = directoryOffset + directorySize;
  uint64_t end = dataOffset;
  for (const LayoutEntry& e : entries) end += e.packed.size();
  if (end > 0xFFFFFFFFu) throw std::invalid_argument("the setup file would be larger than the 32-bit offsets allow");

  // Zero-filled, so the padding behind the last record needs no writing of its own.
  out.directory.assign((size_t)directorySize, 0);
  uint64_t at = 0, data = dataOffset;
  for (const LayoutEntry& e : entries) {
    // The returned length moves at to the next record; it has to agree with RecordSizeFor, which
    // sized the buffer.
    at += WriteDirectoryRecord(out.directory.data() + at, e.flags, e.sizeKB, e.name.c_str(), e.versionMS, e.versionLS,
                               (DWORD)data, (DWORD)e.packed.size());
    data += e.packed.size();
  }

  out.image = stub;
  BYTE* locator = out.image.data() + markerOffset;
  WriteU16(locator + HDR_ENTRY_COUNT, (WORD)entries.size());
  WriteU32(locator + HDR_DIRECTORY_OFFSET, (DWORD)directoryOffset);
  WriteU32(locator + HDR_DIRECTORY_SIZE, (DWORD)directorySize);
  WriteU32(locator + HDR_DATA_OFFSET, (DWORD)dataOffset);
  WriteU32(locator + HDR_VERSION_MS, header.versionMS);
  WriteU32(locator + HDR_VERSION_LS, header.versionLS);
  WriteU32(locator + HDR_LANGUAGE_ID, header.languageId);
  out.totalSize = end;
  return out;
}

}  // namespace setuppack
