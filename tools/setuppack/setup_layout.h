// The layout of a setup file: the stub image with its PayloadHeader filled
// in, the archive directory behind it, and the packed streams in directory
// order behind that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setuppack {

// Offsets of every PayloadMarker in the bytes (the marker may stand anywhere,
// odd offsets included).
std::vector<size_t> FindMarkers(const uint8_t* data, size_t size);

// The stub's locator: exactly one marker, followed by 26 zero bytes. Returns
// the marker's offset, or throws std::invalid_argument saying what is wrong.
size_t FindStubLocator(const std::vector<uint8_t>& stub, const std::string& what = "the stub");

struct LayoutEntry {
  std::string name;
  uint16_t flags = 0;
  uint16_t sizeKB = 0;
  uint32_t versionMS = 0, versionLS = 0;  // stored only when flags carry version fields
  std::vector<uint8_t> packed;
};

struct LayoutHeader {
  uint32_t versionMS = 0, versionLS = 0, languageId = 0, padding = 0;
};

struct SetupImage {
  std::vector<uint8_t> image;      // the stub with the PayloadHeader behind its marker
  std::vector<uint8_t> directory;  // the records and the padding
  // The streams follow in entry order; the file is image + directory + streams.
  uint64_t totalSize = 0;
};

// Writes the integrity values (archive/integrity.h): each record's extension
// and the block at the start of the padding. Throws std::invalid_argument
// when the file would not fit the 32-bit offsets or the padding cannot hold
// the block.
SetupImage ComposeSetup(const std::vector<uint8_t>& stub, size_t markerOffset, const LayoutHeader& header,
                        const std::vector<LayoutEntry>& entries);

// The CRC-32 of an image (the file's bytes before the directory) as the
// integrity block holds it: the PE checksum and the certificate table's
// directory entry read as zero where the first IMAGE_HEAD_SIZE bytes hold a
// PE header.
uint32_t ImageCrc(const std::vector<uint8_t>& image);

// ceil(size / 1024); throws std::invalid_argument when that passes 65535.
uint16_t SizeInKB(uint64_t size);

}  // namespace setuppack
