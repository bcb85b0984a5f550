/*
 * Checks a finished setup file from the outside in and gathers what it finds instead of stopping
 * at the first fault. VerifySetupReport starts from the problems ReadSetupFile lists, then checks
 * the record fields, the placing of the streams and, if they lie inside the file, their decoded
 * contents. Each stage relies on the one before, so an unreadable directory or an incomplete
 * record list ends the run early with a partial report. The entries and the decoded logo finally
 * go to PayloadWarnings, whose findings are kept apart from the problems.
 */
#include "verify.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "archive/directory.h"
#include "pe_version.h"
#include "product_codec.h"
#include "progress.h"
#include "setup_file.h"
#include "setup_layout.h"
#include "warnings.h"

namespace setuppack {

namespace {

// digits is a minimum width filled with zeros: Hex(0x12, 4) gives 0x0012. The buffer has room for
// the prefix and the eight digits of the largest value.
std::string Hex(uint32_t v, int digits = 8) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// Indexes count from 0 in the code, but messages count entries from 1.
std::string Label(size_t index, const SetupRecord& r) {
  return "entry " + std::to_string(index + 1) + " '" + r.name + "'";
}

// Keeps one element per record in the same order, so an index that LogoEntryIndex finds in this
// list is also valid for f.records.
std::vector<PayloadEntryFacts> EntryFacts(const SetupFile& f) {
  std::vector<PayloadEntryFacts> entries;
  for (size_t i = 0; i < f.records.size(); ++i) {
    PayloadEntryFacts e;
    e.name = f.records[i].name;
    e.flags = f.records[i].flags;
    e.where = f.path;
    e.label = Label(i, f.records[i]);
    entries.push_back(e);
  }
  return entries;
}

void CheckRecordFields(const SetupFile& f, std::vector<std::string>& problems) {
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    std::string label = Label(i, r);
    if (r.flags & RF_INSTALLED) problems.push_back(label + ": carries RF_INSTALLED (0x2000), a run-time mark");
    if (r.flags & ~(RF_SUPPORT | RF_SHARED | RF_VERSIONED | RF_INSTALLED))
      problems.push_back(label + ": flags " + Hex(r.flags, 4) + " hold bits without meaning");
    if (r.reservedByte != 0) problems.push_back(label + ": the byte behind the Name is not 0");
    if (r.reservedOne != 1) problems.push_back(label + ": the reserved word before DataOffset is " + std::to_string(r.reservedOne) + ", not 1");
    if (r.reservedZero != 0) problems.push_back(label + ": the reserved word after PackedSize is " + std::to_string(r.reservedZero) + ", not 0");
    // Names are compared in lower case, so 'A.TXT' clashes with 'a.txt'. seen keeps the first
    // index only: a third copy is also reported against the first. The cast to unsigned char is
    // needed because tolower is undefined for negative values other than EOF.
    std::string key;
    for (char c : r.name) key += (char)tolower((unsigned char)c);
    auto it = seen.find(key);
    if (it != seen.end()) problems.push_back(label + ": the same Name as entry " + std::to_string(it->second + 1));
    else seen[key] = i;
  }
}

// The streams must follow the directory back to back, in directory order,
// the last one ending with the file.
bool CheckDataLayout(const SetupFile& f, std::vector<std::string>& problems) {
  bool inFile = true;
  uint64_t expected = f.header.dataOffset;
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    std::string label = Label(i, r);
    if (r.dataOffset != expected)
      problems.push_back(label + ": DataOffset " + std::to_string(r.dataOffset) + " is not where the stream before it ends (" +
                         std::to_string(expected) + ")");
    // Widening to 64 bits before the addition matters: two 32-bit values near the limit would wrap
    // and seem to end inside the file.
    if ((uint64_t)r.dataOffset + r.packedSize > f.PayloadEnd()) {
      problems.push_back(label + ": its stream (offset " + std::to_string(r.dataOffset) + ", " +
                         std::to_string(r.packedSize) + " bytes) runs past the end of the file" +
                         (f.signatureAtEnd ? " into the certificate table" : ""));
      inFile = false;
    }
    // The next stream is measured from where this record says it ends, not from where it should
    // have ended, so one shifted offset isn't reported again for each later entry. With DataOffset
    // 1000 and sizes 10 and 20, the second stream is expected at 1010 and the end at 1030.
    expected = (uint64_t)r.dataOffset + r.packedSize;
  }
  // A signed file's streams end at most 7 padding bytes before its
  // certificate table; the padding itself is checked with the table.
  uint64_t end = f.PayloadEnd();
  // With the table at 1040, streams ending at 1033 to 1040 pass and 1032 does not. The test
  // expected <= end comes first because the unsigned difference would otherwise wrap.
  bool padded = f.signatureAtEnd && expected <= end && end - expected < 8;
  if (inFile && expected != end && !padded)
    problems.push_back((f.records.empty() ? std::string("DataOffset") : "the last stream") + " ends at " +
                       std::to_string(expected) + ", not at the end of the file (" + std::to_string(f.size) + ")" +
                       (f.signatureAtEnd ? " or at the certificate table (" + std::to_string(end) + ")" : ""));
  // Only streams outside the file make this false; gaps and overlaps are reported, yet each stream
  // can still be decoded.
  return inFile;
}

// Decodes every entry; the logo entry's data (logoIndex) is kept in *logo.
size_t CheckStreams(const SetupFile& f, std::vector<std::string>& problems, int logoIndex, std::vector<uint8_t>* logo) {
  size_t decoded = 0;
  uint64_t total = 0;
  // Progress is measured by the declared sizes, since the real ones are known only after decoding;
  // done therefore advances for failed entries too.
  for (const SetupRecord& r : f.records) total += (uint64_t)r.sizeKB * 1024;
  Progress progress("verify", total);
  uint64_t done = 0;
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    std::string label = Label(i, r);
    progress.Update(done, r.name);
    ScratchHandle output;
    SetProductPaths(f.path, r.name);
    DecodeReport report;
    {
      // The inner scope ends the watch on the output before its size and contents are read below.
      ProgressWatch watch(output.fd());
      report = DecodeFileRange(f.path, r.dataOffset, r.packedSize, output.fd());
    }
    done += (uint64_t)r.sizeKB * 1024;
    if (report.result != 0) {
      problems.push_back(label + ": " + DecodeResultText(report.result));
      continue;
    }
    if (report.flushFailed) {
      problems.push_back(label + ": the decoded data could not be written out");
      continue;
    }
    // Counts streams that decoded and were written out, even if the checks that follow find a
    // wrong size or version.
    ++decoded;
    if (report.inputLeft)
      problems.push_back(label + ": PackedSize is " + std::to_string(report.inputLeft) +
                         (report.inputLeft == 1 ? " byte" : " bytes") + " longer than the stream");
    uint64_t size = output.Size();
    // Rounds up as SizeInKB does but without its exception, so an output above 65535 KB becomes a
    // reported mismatch: 1025 bytes give 2 KB.
    uint64_t kb = (size + 1023) / 1024;
    if (kb != r.sizeKB)
      problems.push_back(label + ": decodes to " + std::to_string(size) + " bytes (" + std::to_string(kb) +
                         " KB), but SizeKB is " + std::to_string(r.sizeKB));
    if ((int)i == logoIndex) *logo = output.ReadAll();  // at most 64 MB: SizeKB is 16 bits
    if (IsUninstallerEntry(r.name)) {
      std::vector<uint8_t> data = output.ReadAll();
      std::string why = UninstallerObjection(data.data(), data.size());
      if (!why.empty()) problems.push_back(label + ": " + why);
    }
    if (r.hasVersion) {
      std::vector<uint8_t> data = output.ReadAll();
      FileVersion v;
      std::string why;
      // A file without a readable version resource is passed over silently; only two known
      // versions that differ count as a problem.
      if (ReadPeFileVersion(data.data(), data.size(), &v, &why) && (v.ms != r.fileVersionMS || v.ls != r.fileVersionLS))
        problems.push_back(label + ": the record says version " + FormatVersion(r.fileVersionMS, r.fileVersionLS) +
                           ", the file's version resource " + FormatVersion(v.ms, v.ls));
    }
  }
  return decoded;
}

}  // namespace

std::vector<std::string> VerifySetup(const std::string& path) { return VerifySetupReport(path).problems; }

VerifyReport VerifySetupReport(const std::string& path) {
  VerifyReport report;
  SetupFile f = ReadSetupFile(path);
  report.signature = SignatureSummary(f.signature);
  report.welcomeVersion = WelcomeVersionText(f.header.versionMS);
  std::vector<std::string>& problems = report.problems;
  problems = f.problems;
  if (f.markersInImage > 1)
    problems.push_back(std::to_string(f.markersInImage) +
                       " payload markers lie before the directory; the uninstaller step fills the first one only");
  report.integrityValues = f.integrityValues;
  report.checks.push_back("layout");
  // Without the directory bytes there are no records to judge, so the report ends with "layout" as
  // its only check.
  if (!f.directoryInFile) return report;
  if ((uint64_t)f.header.dataOffset != (uint64_t)f.header.directoryOffset + f.header.directorySize)
    problems.push_back("DataOffset " + std::to_string(f.header.dataOffset) + " is not DirectoryOffset + DirectorySize (" +
                       std::to_string((uint64_t)f.header.directoryOffset + f.header.directorySize) + ")");
  problems.insert(problems.end(), f.signatureProblems.begin(), f.signatureProblems.end());
  CheckRecordFields(f, problems);
  // With records missing, the payload warnings could claim that an entry is absent when it was
  // merely not read, and the end of the last stream would be unknown. The records that were read
  // have had their fields checked above.
  if (f.records.size() != f.header.entryCount) return report;
  PayloadFacts facts;
  facts.file = f.path;
  facts.entries = EntryFacts(f);
  facts.versionMS = f.header.versionMS;
  facts.versionWhere = f.path;
  facts.versionLabel = "VersionMS " + Hex(f.header.versionMS) + " (version " +
                       FormatVersion(f.header.versionMS, f.header.versionLS) + ")";
  int logoIndex = LogoEntryIndex(facts.entries);
  std::vector<uint8_t> logo;
  bool decoded = CheckDataLayout(f, problems);
  if (decoded) {
    report.checks.push_back("decoding");
    report.streamsDecoded = CheckStreams(f, problems, logoIndex, &logo);
  }
  // ReadSetupFile compared the values with the bytes.
  if (f.integrityValues) report.checks.push_back("integrity values");
  // Without a sound stream the logo is a problem already.
  if (decoded && logoIndex >= 0 && (!logo.empty() || f.records[(size_t)logoIndex].sizeKB == 0)) facts.logo = &logo;
  // facts.logo points to the local vector, so the warnings must be made before this function
  // returns. A logo with SizeKB 0 is handed over even when empty, so that LogoObjection can report
  // it.
  report.warnings = PayloadWarnings(facts);
  return report;
}

}  // namespace setuppack
