// Reading a setup file's header and directory for list, extract and verify.
// Everything is bounds-checked: a damaged file gives problems, never a walk
// outside the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe_signature.h"

namespace setuppack {

struct SetupHeader {
  uint16_t entryCount = 0;
  uint32_t directoryOffset = 0, directorySize = 0, dataOffset = 0;
  uint32_t versionMS = 0, versionLS = 0, languageId = 0;
};

struct SetupRecord {
  uint32_t offset = 0;  // in the directory
  uint16_t recordLength = 0, flags = 0, sizeKB = 0;
  std::string name;
  bool hasVersion = false;
  uint32_t fileVersionMS = 0, fileVersionLS = 0;
  uint8_t reservedByte = 0;
  uint16_t reservedOne = 0, reservedZero = 0;  // 1 and 0 in a sound record
  uint32_t dataOffset = 0, packedSize = 0;
  bool safeName = false;
  // The integrity extension behind the last field: the CRC-32 of the packed
  // stream as stored, and as the stream's bytes give it (streamCrcKnown
  // when the stream lies inside the file).
  bool hasCrc = false;
  uint32_t crc = 0;
  bool streamCrcKnown = false;
  uint32_t streamCrc = 0;
};

// The integrity block at the start of the padding, as stored and as the
// file's bytes give it.
struct IntegrityBlock {
  bool present = false;
  uint32_t recordsCrc = 0, imageCrc = 0;
  uint32_t actualRecordsCrc = 0, actualImageCrc = 0;
};

struct SetupFile {
  std::string path;
  uint64_t size = 0;
  size_t markerOffset = 0;
  size_t markersInImage = 0;  // markers before the directory; the stub has exactly one
  SetupHeader header;
  bool directoryInFile = false;   // DirectoryOffset + DirectorySize lie inside the file
  bool directorySound = false;    // CheckArchiveDirectory accepts it
  std::vector<SetupRecord> records;  // as many as could be read safely
  std::vector<uint8_t> directory;    // the DirectorySize bytes, when inside the file
  std::vector<std::string> problems;  // what keeps the header or directory from being sound
  // Some value of the integrity values is written (an extension or the
  // block): the file must then carry all of them, and they must match; a
  // file without any was built before them and is checked for nothing.
  bool integrityValues = false;
  IntegrityBlock block;
  // The certificate table that signing appends; the streams then end in
  // front of it (and its alignment padding) instead of at the end of the file.
  PeSignature signature;
  bool signatureAtEnd = false;  // the table ends the file behind the payload: the streams end at its offset
  std::vector<std::string> signatureProblems;
  uint64_t PayloadEnd() const { return signatureAtEnd ? signature.offset : size; }
};

// Throws ToolError: EXIT_NO_INPUT when the file cannot be read, EXIT_DATA
// when it holds no marker with a whole header behind it. Everything else that
// is wrong is listed in problems.
SetupFile ReadSetupFile(const std::string& path);

}  // namespace setuppack
