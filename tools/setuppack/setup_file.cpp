/*
 * Reads a setup file back into a description of its header, directory records, signature and
 * integrity values. Only a file without a usable payload marker is refused with an exception here;
 * other defects are collected as text, so that a damaged file can still be described as far as it
 * can be read. The order matters: the records are walked first, because both the signature check
 * and the integrity check measure from where the records and their streams end. The whole file
 * stays in memory while this runs.
 */
#include "setup_file.h"

#include <cstdio>
#include <cstring>

#include "archive/directory.h"
#include "archive/integrity.h"
#include "archive/locator.h"
#include "common/bytes.h"
#include "digests.h"
#include "file_io.h"
#include "setup_layout.h"
#include "tool_error.h"

namespace setuppack {

namespace {

// Counts from 1 for the reader, while index counts from 0.
std::string RecordLabel(size_t index, uint32_t offset) {
  return "record " + std::to_string(index + 1) + " (directory offset " + std::to_string(offset) + ")";
}

// Walks EntryCount records with the checks of CheckArchiveDirectory, but says
// which record fails and why, and keeps the records before it.
void ReadRecords(SetupFile& f) {
  // Throughout the walk at <= size holds, so size - at cannot wrap. Each check returns at the
  // first bad record, since without a sound RecordLength the start of the next one is unknown.
  const uint8_t* block = f.directory.data();
  uint32_t size = f.header.directorySize;
  uint32_t at = 0;
  for (size_t i = 0; i < f.header.entryCount; ++i) {
    // The three fields read below take up the 6 bytes in front of the Name.
    if (size - at < 6) {
      f.problems.push_back(RecordLabel(i, at) + ": the directory ends before the record");
      return;
    }
    const uint8_t* r = block + at;
    SetupRecord rec;
    rec.offset = at;
    rec.recordLength = RecordLength(r);
    rec.flags = RecordFlags(r);
    rec.sizeKB = RecordSizeKB(r);
    // Bounds the record inside the directory, so the search for the Name's end can use
    // recordLength as its only limit.
    if (rec.recordLength > size - at) {
      f.problems.push_back(RecordLabel(i, at) + ": RecordLength " + std::to_string(rec.recordLength) +
                           " runs past the end of the directory");
      return;
    }
    uint32_t n = 0;
    while (6 + n < rec.recordLength && r[6 + n]) ++n;
    // This also catches a RecordLength below 6: with 0 the search does not start, 6 >= 0 holds and
    // the walk stops instead of staying on the same record.
    if (6 + n >= rec.recordLength) {
      f.problems.push_back(RecordLabel(i, at) + ": the Name is not terminated inside the record");
      return;
    }
    rec.name.assign((const char*)r + 6, n);
    uint32_t need = RecordSizeFor(rec.flags, n);
    // From here on the fixed fields may be read, because need covers them. An empty Name without
    // version fields needs 20 bytes: 6 in front, the terminator, the reserved byte and a tail of
    // 12.
    if (rec.recordLength < need) {
      f.problems.push_back(RecordLabel(i, at) + " '" + rec.name + "': RecordLength " +
                           std::to_string(rec.recordLength) + " is shorter than the " + std::to_string(need) +
                           " bytes its flags and name need");
      return;
    }
    rec.hasVersion = RecordHasVersion(r);
    // For a Name of 9 characters the terminator is at 15, this byte at 16 and, when present, the
    // version fields at 17 and 21.
    rec.reservedByte = r[7 + n];
    uint32_t v = RecordTailOffset(r);
    if (rec.hasVersion) {
      rec.fileVersionMS = ReadU32(r + 8 + n);
      rec.fileVersionLS = ReadU32(r + 12 + n);
    }
    rec.reservedOne = ReadU16(r + v);
    rec.dataOffset = RecordDataOffset(r);
    rec.packedSize = RecordPackedSize(r);
    rec.reservedZero = ReadU16(r + v + 10);
    // An unsafe name does not end the walk; ReadSetupFile reports it once the other checks have
    // run.
    rec.safeName = IsSafeRecordName(rec.name.c_str(), n) != 0;
    f.records.push_back(rec);
    at += rec.recordLength;  // at least 20: the checks above refuse anything shorter
  }
}

// A signing tool appends the certificate table behind everything, padded to
// an 8-byte boundary; a table that was there before the payload (a signed
// stub) lies in the image and signs nothing of the file as it is now.
void ReadSignature(SetupFile& f, const std::vector<uint8_t>& bytes) {
  f.signature = ReadPeSignature(bytes.data(), bytes.size());
  if (!f.signature.present()) return;
  // Summed in 64 bits, as two 32-bit header fields could wrap.
  uint64_t directoryEnd = (uint64_t)f.header.directoryOffset + f.header.directorySize;
  uint64_t dataEnd = f.header.dataOffset;
  // The last record marks the end of the payload only when every record was read; after a walk
  // that stopped early, the last one kept may lie in the middle.
  if (!f.records.empty() && f.records.size() == f.header.entryCount)
    dataEnd = (uint64_t)f.records.back().dataOffset + f.records.back().packedSize;
  else if (f.signature.offset > dataEnd)
    dataEnd = f.signature.offset;  // where the streams end is unknown: leave the padding unchecked
  // A table that ends the file but starts before the end of the directory does not count as being
  // at the end.
  f.signatureAtEnd = (uint64_t)f.signature.offset + f.signature.size == f.size && f.signature.offset >= directoryEnd;
  // Kept apart from f.problems, so a bad signature does not by itself add to the payload's
  // problems.
  f.signatureProblems = CheckCertificateTable(bytes.data(), bytes.size(), f.signature, dataEnd);
}

std::string Hex32(uint32_t v) {
  // The text takes 11 characters with its terminator.
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The integrity values, as archive/integrity.h lays them out: reads what is
// stored, computes what the bytes give, and says what does not agree.
void ReadIntegrity(SetupFile& f, const std::vector<uint8_t>& bytes) {
  // Needs all EntryCount records and a directory that begins behind the locator block, which the
  // caller checks. The records are contiguous from offset 0, so the sum of their lengths is where
  // the padding begins.
  const uint8_t* block = f.directory.data();
  uint32_t recordBytes = 0;
  size_t plain = 0;
  std::vector<std::string> odd;
  for (size_t i = 0; i < f.records.size(); ++i) {
    SetupRecord& r = f.records[i];
    const uint8_t* p = block + r.offset;
    uint32_t base = RecordSizeFor(r.flags, (DWORD)r.name.size());
    // Cannot wrap: ReadRecords refused records shorter than this base size. What remains is either
    // nothing, the tagged extension, or something unknown.
    uint32_t extra = r.recordLength - base;
    recordBytes += r.recordLength;
    if (extra == 0) {
      ++plain;
    } else if (extra == RECORD_EXTENSION_SIZE && memcmp(p + base, RecordCrcTag, 4) == 0) {
      r.hasCrc = true;
      r.crc = ReadU32(p + base + 4);
    } else {
      // Held back until it is clear that the file carries integrity values at all.
      odd.push_back(RecordLabel(i, r.offset) + " '" + r.name + "': the " + std::to_string(extra) +
                    " bytes behind its last field are not the integrity extension (ZIC1 and a CRC-32)");
    }
  }
  // The walk kept the sum of the lengths within directorySize, so this cannot wrap either.
  uint32_t padding = f.header.directorySize - recordBytes;
  const uint8_t* values = block + recordBytes;
  bool tagged = padding >= 4 && memcmp(values, DirectoryCrcTag, 4) == 0;
  // One tagged block or one record with extra bytes is enough. A file whose records are all plain
  // and whose padding has no tag passes without complaint, as one made without these values.
  f.integrityValues = tagged || plain < f.records.size();
  if (!f.integrityValues) return;
  f.problems.insert(f.problems.end(), odd.begin(), odd.end());
  // The length test leaves out records with unknown extra bytes, which are already reported
  // through odd.
  for (size_t i = 0; i < f.records.size(); ++i)
    if (!f.records[i].hasCrc && f.records[i].recordLength == RecordSizeFor(f.records[i].flags, (DWORD)f.records[i].name.size()))
      f.problems.push_back(RecordLabel(i, f.records[i].offset) + " '" + f.records[i].name +
                           "': carries no integrity extension, while the file carries integrity values");
  if (!tagged)
    f.problems.push_back("the padding behind the records does not begin with the integrity block (ZID1), while "
                         "records carry integrity extensions");
  else if (padding < DIRECTORY_BLOCK_SIZE)
    f.problems.push_back("the padding behind the records is " + std::to_string(padding) +
                         " bytes, too short for the 12-byte integrity block");
  for (SetupRecord& r : f.records) {
    // A stream that reaches past the payload is not hashed, which keeps the read below in range;
    // the sum is 64-bit because offset and size come from the file. Such a record gets no CRC
    // comparison.
    if (!r.hasCrc || (uint64_t)r.dataOffset + r.packedSize > f.PayloadEnd()) continue;
    r.streamCrcKnown = true;
    r.streamCrc = Crc32(bytes.data() + r.dataOffset, r.packedSize);
  }
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    if (r.streamCrcKnown && r.streamCrc != r.crc)
      f.problems.push_back("entry " + std::to_string(i + 1) + " '" + r.name + "': its packed stream's CRC-32 is " +
                           Hex32(r.streamCrc) + ", its record says " + Hex32(r.crc));
  }
  // Without the tag and all 12 bytes there are no values at +4 and +8 to read, so the block stays
  // marked as not present.
  if (!tagged || padding < DIRECTORY_BLOCK_SIZE) return;
  IntegrityBlock& b = f.block;
  b.present = true;
  b.recordsCrc = ReadU32(values + 4);
  b.imageCrc = ReadU32(values + 8);
  // Covers the records with their extensions, hence the stored stream CRCs too, but not the
  // padding that holds this value.
  b.actualRecordsCrc = Crc32(block, recordBytes);
  // The caller has established that the directory lies inside the file, so this range is valid.
  // Signing rewrites the checksum and the certificate entry; as both read as zero, the value
  // survives it.
  b.actualImageCrc = ImageCrc(std::vector<uint8_t>(bytes.begin(), bytes.begin() + f.header.directoryOffset));
  if (b.actualRecordsCrc != b.recordsCrc)
    f.problems.push_back("the records' CRC-32 is " + Hex32(b.actualRecordsCrc) + ", the integrity block says " +
                         Hex32(b.recordsCrc));
  if (b.actualImageCrc != b.imageCrc)
    f.problems.push_back("the image's CRC-32 (bytes 0 to DirectoryOffset, the PE checksum and certificate entry read "
                         "as zero) is " + Hex32(b.actualImageCrc) + ", the integrity block says " + Hex32(b.imageCrc));
}

}  // namespace

SetupFile ReadSetupFile(const std::string& path) {
  SetupFile f;
  f.path = path;
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  f.size = bytes.size();
  std::vector<size_t> markers = FindMarkers(bytes.data(), bytes.size());
  // The stub's marker is the first: the payload follows the image.
  size_t m = 0;
  bool found = false;
  // A marker too close to the end of the file to have a whole locator block behind it is passed
  // over, so the header reads below stay in range.
  for (size_t candidate : markers) {
    if (bytes.size() - candidate >= LOCATOR_SIZE) {
      m = candidate;
      found = true;
      break;
    }
  }
  if (!found) throw ToolError(EXIT_DATA, path + ": no payload marker with a header behind it: not a setup file");
  f.markerOffset = m;
  const uint8_t* h = bytes.data() + m;
  f.header.entryCount = ReadU16(h + HDR_ENTRY_COUNT);
  f.header.directoryOffset = ReadU32(h + HDR_DIRECTORY_OFFSET);
  f.header.directorySize = ReadU32(h + HDR_DIRECTORY_SIZE);
  f.header.dataOffset = ReadU32(h + HDR_DATA_OFFSET);
  f.header.versionMS = ReadU32(h + HDR_VERSION_MS);
  f.header.versionLS = ReadU32(h + HDR_VERSION_LS);
  f.header.languageId = ReadU32(h + HDR_LANGUAGE_ID);
  // Counts all markers in front of the directory, including any that the search above passed over
  // or never reached.
  for (size_t candidate : markers)
    if (candidate < f.header.directoryOffset) ++f.markersInImage;

  uint64_t directoryEnd = (uint64_t)f.header.directoryOffset + f.header.directorySize;
  // All three fields must be zero. The return leaves the directory unread, as there is nothing to
  // walk.
  if (f.header.directoryOffset == 0 && f.header.directorySize == 0 && f.header.entryCount == 0) {
    f.problems.push_back("the header is empty: a stub or uninstaller without payload");
    return f;
  }
  // Reported without returning: the records can still be listed, but the integrity check further
  // down is skipped.
  if (f.header.directoryOffset < m + LOCATOR_SIZE)
    f.problems.push_back("DirectoryOffset " + std::to_string(f.header.directoryOffset) +
                         " lies inside the image, before the end of the locator block");
  // The 64-bit end catches an offset and size whose 32-bit sum would wrap back into the file.
  // Returning here protects the copy below.
  if (directoryEnd > f.size) {
    f.problems.push_back("the directory (offset " + std::to_string(f.header.directoryOffset) + ", " +
                         std::to_string(f.header.directorySize) + " bytes) runs past the end of the file (" +
                         std::to_string(f.size) + " bytes)");
    return f;
  }
  f.directoryInFile = true;
  f.directory.assign(bytes.begin() + f.header.directoryOffset, bytes.begin() + (long)directoryEnd);
  // Must come before the next two calls: ReadSignature takes the end of the payload from the last
  // record, and ReadIntegrity needs them all.
  ReadRecords(f);
  ReadSignature(f, bytes);
  if (f.records.size() == f.header.entryCount && f.header.directoryOffset >= m + LOCATOR_SIZE) ReadIntegrity(f, bytes);
  // The archive code's own verdict, taken independently of the walk above, which exists to name
  // the failing record.
  f.directorySound = CheckArchiveDirectory(f.directory.data(), f.header.directorySize, f.header.entryCount) != 0;
  for (size_t i = 0; i < f.records.size(); ++i)
    if (!f.records[i].safeName)
      f.problems.push_back(RecordLabel(i, f.records[i].offset) + ": unsafe Name '" + f.records[i].name + "'");
  // Keeps the two verdicts consistent: an unsound directory always leaves at least one problem,
  // even when the walk found nothing to name.
  if (!f.directorySound && f.problems.empty()) f.problems.push_back("the directory fails the directory check");
  return f;
}

}  // namespace setuppack
