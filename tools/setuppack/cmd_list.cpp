/*
 * Prints a setup file's header, signature, integrity values and entries as a table or as JSON, on
 * request with a SHA-256 of each entry's unpacked data. RunList reads the file into a SetupFile,
 * lets EntryHashes decode the streams, and passes both to PrintJson or PrintTable, which match
 * hashes to records by index. Trouble met on the way gathers in f.problems, which is printed and
 * also decides the exit code, so hashing has to come before printing.
 */
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "archive/directory.h"
#include "pe_version.h"
#include "product_codec.h"
#include "progress.h"
#include "digests.h"
#include "json.h"
#include "setup_file.h"
#include "tool_error.h"
#include "warnings.h"

namespace setuppack {

namespace {

// The names of the flag bits; bits without a name as one hex number.
std::vector<std::string> FlagNames(uint16_t flags) {
  std::vector<std::string> names;
  if (flags & RF_SUPPORT) names.push_back("support");
  if (flags & RF_SHARED) names.push_back("shared");
  if (flags & RF_VERSIONED) names.push_back("versioned");
  if (flags & RF_INSTALLED) names.push_back("installed");
  // The complement is computed as an int, so it is cast back to 16 bits before it masks the flags.
  uint16_t rest = flags & (uint16_t)~(RF_SUPPORT | RF_SHARED | RF_VERSIONED | RF_INSTALLED);
  if (rest) {
    // "0x", four digits and the terminator take 7 bytes, and a 16-bit value never needs more
    // digits.
    char buf[8];
    snprintf(buf, sizeof buf, "0x%04X", rest);
    names.push_back(buf);
  }
  return names;
}

// The SHA-256 of each entry's unpacked data, decoded with the product's
// decoder within its PackedSize; "" for an entry that does not decode.
std::vector<std::string> EntryHashes(SetupFile& f) {
  // One empty string per record from the start: an entry skipped by continue keeps its place, and
  // later hashes stay at the index of their record.
  std::vector<std::string> hashes(f.records.size());
  uint64_t total = 0, done = 0;
  for (const SetupRecord& r : f.records) total += (uint64_t)r.sizeKB * 1024;
  Progress progress("hashing", total);
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    std::string label = "entry " + std::to_string(i + 1) + " '" + r.name + "'";
    // The 64-bit sum cannot wrap round to a small number and slip below the limit.
    if ((uint64_t)r.dataOffset + r.packedSize > f.PayloadEnd()) {
      f.problems.push_back(label + ": its stream runs past the end of the file; no hash");
      continue;
    }
    // A new scratch file for each entry, so a short output cannot be followed by bytes left from a
    // longer one before it.
    ScratchHandle output;
    progress.Update(done, r.name);
    SetProductPaths(f.path, r.name);
    DecodeReport report;
    {
      ProgressWatch watch(output.fd());
      report = DecodeFileRange(f.path, r.dataOffset, r.packedSize, output.fd());
    }
    // Counted before the result is looked at, so a stream that fails to decode still moves the
    // progress on.
    done += (uint64_t)r.sizeKB * 1024;
    if (report.result != 0 || report.flushFailed) {
      f.problems.push_back(label + ": " + DecodeResultText(report.result) + "; no hash");
      continue;
    }
    // The whole unpacked entry is held in memory here, so the largest entry sets the memory
    // needed.
    std::vector<uint8_t> data = output.ReadAll();
    Sha256 hash;
    hash.Update(data.data(), data.size());
    hashes[i] = hash.HexDigest();
  }
  return hashes;
}

// Writes the JSON piece by piece with printf. Text goes through JsonString for quoting, and
// separators are printed before each element except the first, so no list ends with a comma. A
// null hashes pointer means that no hashes were made.
void PrintJson(const SetupFile& f, const std::vector<std::string>* hashes) {
  const SetupHeader& h = f.header;
  printf("{\n  \"file\": %s,\n  \"size\": %llu,\n  \"markerOffset\": %zu,\n", JsonString(f.path).c_str(),
         (unsigned long long)f.size, f.markerOffset);
  printf("  \"header\": {\"entryCount\": %u, \"directoryOffset\": %u, \"directorySize\": %u, \"dataOffset\": %u, "
         "\"versionMS\": %u, \"versionLS\": %u, \"version\": %s, \"welcomeVersion\": %s, \"languageId\": %u},\n",
         h.entryCount, h.directoryOffset, h.directorySize, h.dataOffset, h.versionMS, h.versionLS,
         JsonString(FormatVersion(h.versionMS, h.versionLS)).c_str(),
         JsonString(WelcomeVersionText(h.versionMS)).c_str(), h.languageId);
  if (f.signature.present()) {
    printf("  \"signature\": {\"offset\": %u, \"size\": %u, \"atEnd\": %s, \"problems\": [", f.signature.offset,
           f.signature.size, f.signatureAtEnd ? "true" : "false");
    for (size_t i = 0; i < f.signatureProblems.size(); ++i)
      printf("%s%s", i ? ", " : "", JsonString(f.signatureProblems[i]).c_str());
    printf("]},\n");
  } else {
    // The key is printed with null instead of being left out, so a reader finds it in every
    // listing.
    printf("  \"signature\": null,\n");
  }
  // Three cases: null when the records carry no values, "block" true when the integrity block
  // exists, and "block" false when only the records have values. A reader must look at "block"
  // before using the two CRCs.
  if (f.integrityValues)
    printf("  \"integrity\": {\"block\": %s, \"recordsCrc32\": %u, \"imageCrc32\": %u},\n",
           f.block.present ? "true" : "false", f.block.recordsCrc, f.block.imageCrc);
  else
    printf("  \"integrity\": null,\n");
  printf("  \"entries\": [");
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    std::string names;
    for (const std::string& n : FlagNames(r.flags)) names += (names.empty() ? "" : ", ") + JsonString(n);
    printf("%s\n    {\"name\": %s, \"flags\": %u, \"flagNames\": [%s], \"recordLength\": %u, \"sizeKB\": %u, ",
           i ? "," : "", JsonString(r.name).c_str(), r.flags, names.c_str(), r.recordLength, r.sizeKB);
    // Both branches print the same three keys, so entries have the same shape with or without a
    // version.
    if (r.hasVersion)
      printf("\"fileVersionMS\": %u, \"fileVersionLS\": %u, \"fileVersion\": %s, ", r.fileVersionMS, r.fileVersionLS,
             JsonString(FormatVersion(r.fileVersionMS, r.fileVersionLS)).c_str());
    else
      printf("\"fileVersionMS\": null, \"fileVersionLS\": null, \"fileVersion\": null, ");
    printf("\"dataOffset\": %u, \"packedSize\": %u, ", r.dataOffset, r.packedSize);
    if (r.hasCrc) printf("\"crc32\": %u", r.crc);
    else printf("\"crc32\": null");
    // The key is missing when no hashes were made, and null when this one entry could not be
    // hashed.
    if (hashes) printf(", \"sha256\": %s", (*hashes)[i].empty() ? "null" : JsonString((*hashes)[i]).c_str());
    printf("}");
  }
  // With no entries the brackets close on the same line as "[]"; otherwise the closing one gets a
  // line of its own.
  printf("%s],\n  \"problems\": [", f.records.empty() ? "" : "\n  ");
  for (size_t i = 0; i < f.problems.size(); ++i) printf("%s%s", i ? ", " : "", JsonString(f.problems[i]).c_str());
  printf("]\n}\n");
}

// Prints the same data for people to read, with numbers also in hex where that helps. Absent
// values appear as "-", so every row fills every column.
void PrintTable(const SetupFile& f, const std::vector<std::string>* hashes) {
  const SetupHeader& h = f.header;
  printf("%s: %llu bytes, locator at offset %zu\n", f.path.c_str(), (unsigned long long)f.size, f.markerOffset);
  printf("EntryCount %u  DirectoryOffset %u (0x%X)  DirectorySize %u  DataOffset %u (0x%X)\n", h.entryCount,
         h.directoryOffset, h.directoryOffset, h.directorySize, h.dataOffset, h.dataOffset);
  printf("Version %s (VersionMS 0x%08X, VersionLS 0x%08X)  LanguageId 0x%04X\n",
         FormatVersion(h.versionMS, h.versionLS).c_str(), h.versionMS, h.versionLS, h.languageId);
  printf("Welcome page version %s\n", WelcomeVersionText(h.versionMS).c_str());
  printf("Signature: %s\n", SignatureSummary(f.signature).c_str());
  for (const std::string& p : f.signatureProblems) printf("  %s\n", p.c_str());
  if (!f.integrityValues)
    printf("Integrity values: none (built before them; nothing is checked)\n");
  else if (f.block.present)
    printf("Integrity values: records CRC-32 0x%08X, image CRC-32 0x%08X\n", f.block.recordsCrc, f.block.imageCrc);
  else
    printf("Integrity values: in the records, but no integrity block\n");
  // Without entries the column headings are left out as well.
  if (f.records.empty()) return;
  // The widths here and in the row format below must change together; "0x%04X" always fills the
  // six places of the Flags column.
  printf("\n%-6s  %-10s  %-10s  %-19s  %6s  %10s  %10s  %-10s  %s%s\n", "Flags", "VersionMS", "VersionLS", "FileVersion",
         "SizeKB", "DataOffset", "PackedSize", "CRC-32", hashes ? "SHA-256 (of the unpacked data)                                    " : "",
         "Name");
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    char ms[16] = "-", ls[16] = "-";
    std::string dotted = "-";
    if (r.hasVersion) {
      snprintf(ms, sizeof ms, "0x%08X", r.fileVersionMS);
      snprintf(ls, sizeof ls, "0x%08X", r.fileVersionLS);
      dotted = FormatVersion(r.fileVersionMS, r.fileVersionLS);
    }
    std::string hash;
    // A missing hash becomes 64 dashes, the length of a SHA-256 in hex, which keeps the names
    // aligned. The two spaces are added here because the format puts nothing between hash and
    // name, so without hashes no gap is left.
    if (hashes) hash = ((*hashes)[i].empty() ? std::string(64, '-') : (*hashes)[i]) + "  ";
    char crc[16] = "-";
    if (r.hasCrc) snprintf(crc, sizeof crc, "0x%08X", r.crc);
    printf("0x%04X  %-10s  %-10s  %-19s  %6u  %10u  %10u  %-10s  %s%s\n", r.flags, ms, ls, dotted.c_str(), r.sizeKB,
           r.dataOffset, r.packedSize, crc, hash.c_str(), r.name.c_str());
  }
}

}  // namespace

int RunList(const Args& args) {
  Arguments a = ParseArguments(args, {}, {"--json", "--hash"}, 1, 1);
  SetupFile f = ReadSetupFile(a.positional[0]);
  std::vector<std::string> hashes;
  // Hashing is dropped when the directory was read only in part, and the listing then looks as if
  // --hash had not been given.
  bool hash = a.Has("--hash") && f.records.size() == f.header.entryCount && f.directoryInFile;
  if (hash) hashes = EntryHashes(f);
  // The flag decides on the pointer, not whether the vector is empty: a file with no entries has
  // an empty vector even though hashing was done.
  if (a.Has("--json")) PrintJson(f, hash ? &hashes : nullptr);
  else PrintTable(f, hash ? &hashes : nullptr);
  // The listing shows what could be read; what could not makes it fail.
  for (const std::string& p : f.problems) Complain(f.path + ": " + p);
  // EntryHashes adds to f.problems, so a file that lists without error can still fail once --hash
  // is given.
  return f.problems.empty() ? EXIT_OK : EXIT_DATA;
}

}  // namespace setuppack
