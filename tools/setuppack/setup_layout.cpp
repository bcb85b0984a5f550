/*
 * Builds the part of a setup file that precedes the packed streams, and finds the place in the
 * stub where the header goes. FindStubLocator, which relies on FindMarkers, yields the offset that
 * ComposeSetup takes as markerOffset without checking it again. ComposeSetup settles the sizes
 * first, then writes the records, the header and last the integrity block, whose checksums need
 * the finished bytes. Unfit input ends in std::invalid_argument.
 */
#include "setup_layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "archive/directory.h"
#include "archive/integrity.h"
#include "archive/locator.h"
#include "common/bytes.h"
#include "digests.h"
#include "pe_signature.h"

namespace setuppack {

std::vector<size_t> FindMarkers(const uint8_t* data, size_t size) {
  std::vector<size_t> found;
  // The sum on the left, instead of size minus the marker length, keeps the loop from running when
  // size is smaller than the marker.
  for (size_t i = 0; i + PAYLOAD_MARKER_SIZE <= size; ++i) {
    if (data[i] == PayloadMarker[0] && memcmp(data + i, PayloadMarker, PAYLOAD_MARKER_SIZE) == 0) found.push_back(i);
  }
  return found;
}

size_t FindStubLocator(const std::vector<uint8_t>& stub, const std::string& what) {
  std::vector<size_t> markers = FindMarkers(stub.data(), stub.size());
  if (markers.empty()) throw std::invalid_argument("no payload marker (77 77 67 54 29 48) in " + what);
  if (markers.size() > 1) {
    std::string where;
    for (size_t m : markers) where += (where.empty() ? "" : ", ") + std::to_string(m);
    throw std::invalid_argument(std::to_string(markers.size()) +
                                " payload markers in " + what + " (at offsets " + where + "); it must hold exactly one");
  }
  size_t m = markers[0];
  // The zero test below reads LOCATOR_SIZE bytes from the marker on, so a marker too near the end
  // must be refused first.
  if (stub.size() - m < LOCATOR_SIZE)
    throw std::invalid_argument("the payload marker at offset " + std::to_string(m) +
                                " is not followed by the 26 bytes of the header");
  for (size_t i = PAYLOAD_MARKER_SIZE; i < LOCATOR_SIZE; ++i)
    if (stub[m + i] != 0)
      throw std::invalid_argument("the 26 bytes behind the payload marker at offset " + std::to_string(m) +
                                  " are not zero: " + what + " already carries a payload header");
  return m;
}

// 1024 gives 1, 1025 gives 2048 / 1024 = 2 and 0 stays 0; 65535 * 1024 = 67107840 bytes still
// passes.
uint16_t SizeInKB(uint64_t size) {
  uint64_t kb = (size + 1023) / 1024;
  if (kb > 0xFFFF)
    throw std::invalid_argument(std::to_string(size) + " bytes is too large for SizeKB (at most 65535 KB)");
  return (uint16_t)kb;
}

// Only the head is copied, so that the signed fields can be zeroed without touching image; the
// second Crc32 call continues from the head's value, which makes the result one checksum over the
// whole image.
uint32_t ImageCrc(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> head(image.begin(), image.begin() + (long)std::min<size_t>(image.size(), IMAGE_HEAD_SIZE));
  for (const SignedField& f : SignedFields(head.data(), head.size())) memset(head.data() + f.offset, 0, f.size);
  uint32_t crc = Crc32(head.data(), head.size());
  return Crc32(image.data() + head.size(), image.size() - head.size(), crc);
}

SetupImage ComposeSetup(const std::vector<uint8_t>& stub, size_t markerOffset, const LayoutHeader& header,
                        const std::vector<LayoutEntry>& entries) {
  SetupImage out;
  if (entries.size() > 0xFFFF) throw std::invalid_argument("more than 65535 entries");
  if (header.padding < DIRECTORY_BLOCK_SIZE)
    throw std::invalid_argument("a padding of " + std::to_string(header.padding) + " bytes cannot hold the " +
                                std::to_string((int)DIRECTORY_BLOCK_SIZE) + "-byte integrity block");
  uint64_t recordBytes = 0;
  for (const LayoutEntry& e : entries) {
    uint64_t length = RecordSizeFor(e.flags, (DWORD)e.name.size()) + RECORD_EXTENSION_SIZE;
    if (length > 0xFFFF) throw std::invalid_argument("the record of entry '" + e.name + "' is longer than 65535 bytes");
    recordBytes += length;
  }
  // A 1000-byte stub, 100 record bytes and a padding of 200 give directorySize 300 and dataOffset
  // 1300; streams of 10 and 20 bytes then start at 1300 and 1310, and end is 1330. The sums are
  // 64-bit so that the limit is tested before the casts to DWORD below could cut anything off.
  uint64_t directoryOffset = stub.size();
  uint64_t directorySize = recordBytes + header.padding;
  uint64_t dataOffset = directoryOffset + directorySize;
  uint64_t end = dataOffset;
  for (const LayoutEntry& e : entries) end += e.packed.size();
  if (end > 0xFFFFFFFFu) throw std::invalid_argument("the setup file would be larger than the 32-bit offsets allow");

  out.directory.assign((size_t)directorySize, 0);
  uint64_t at = 0, data = dataOffset;
  for (const LayoutEntry& e : entries) {
    uint8_t* r = out.directory.data() + at;
    DWORD length = WriteDirectoryRecord(r, e.flags, e.sizeKB, e.name.c_str(), e.versionMS, e.versionLS, (DWORD)data,
                                        (DWORD)e.packed.size());
    memcpy(r + length, RecordCrcTag, 4);
    WriteU32(r + length + 4, Crc32(e.packed.data(), e.packed.size()));
    // WriteDirectoryRecord returns the length without the extension, so the length word at the
    // record's start is overwritten to include it.
    WriteU16(r, (WORD)(length + RECORD_EXTENSION_SIZE));
    at += length + RECORD_EXTENSION_SIZE;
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

  uint8_t* block = out.directory.data() + at;
  memcpy(block, DirectoryCrcTag, 4);
  // Here at equals recordBytes, so the first checksum covers the records with their extensions but
  // not the padding. ImageCrc has to run after the header fields are written, because they lie
  // inside the image it sums.
  WriteU32(block + 4, Crc32(out.directory.data(), (size_t)at));
  WriteU32(block + 8, ImageCrc(out.image));
  out.totalSize = end;
  return out;
}

}  // namespace setuppack
