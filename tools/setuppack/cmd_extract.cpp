/*
 * Extracts all entries of a setup file, or the named ones, below a directory. RunExtract first
 * insists on a completely read directory and settles which entries are wanted; ExtractOne then
 * checks each one's name, range and CRC, decodes it into an OutputFile and commits that only if
 * the size fits the record. A refused entry is reported and counted while the others go on, but a
 * failed flush ends the run with an exception.
 */
#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "command_line.h"
#include "commands.h"
#include "file_io.h"
#include "manifest.h"
#include "product_codec.h"
#include "progress.h"
#include "setup_file.h"
#include "tool_error.h"

namespace setuppack {

namespace {

// Names compare as Windows compares file names; '/' in a name on the command
// line stands for the backslash that the directory uses.
std::string NameKey(const std::string& s) {
  std::string k;
  // tolower does not accept negative values, hence the cast for bytes from 0x80 up. "Bin/A.DLL"
  // and "bin\\a.dll" give the same key.
  for (char c : s) k += c == '/' ? '\\' : (char)tolower((unsigned char)c);
  return k;
}

// Writes one entry below dir; false (with the reason given) when it cannot.
bool ExtractOne(const SetupFile& f, const SetupRecord& r, const std::string& dir) {
  // The name becomes part of a path, so it is judged before anything is created on disk.
  std::string why = NameObjection(r.name);
  if (!why.empty()) {
    Complain(f.path + ": refusing entry: " + why);
    return false;
  }
  // The sum is taken in 64 bits because in 32 it could wrap: 0xFFFFFFF0 + 0x20 would become 0x10
  // and pass.
  if ((uint64_t)r.dataOffset + r.packedSize > f.size) {
    Complain(f.path + ": entry '" + r.name + "': its stream runs past the end of the file");
    return false;
  }
  if (r.streamCrcKnown && r.streamCrc != r.crc) {
    char text[96];
    snprintf(text, sizeof text, "its packed stream's CRC-32 is 0x%08X, its record says 0x%08X", r.streamCrc, r.crc);
    Complain(f.path + ": entry '" + r.name + "': " + text + "; not written");
    return false;
  }
  std::string relative = r.name;
  for (char& c : relative)
    if (c == '\\') c = '/';
  std::string target = JoinPath(dir, relative);
  MakeDirectories(DirectoryOf(target));
  OutputFile out(target);
  SetProductPaths(f.path, target);
  DecodeReport report;
  {
    ProgressWatch watch(out.fd());
    report = DecodeFileRange(f.path, r.dataOffset, r.packedSize, out.fd());
  }
  if (report.result != 0) {
    Complain(f.path + ": entry '" + r.name + "': " + DecodeResultText(report.result) + "; " + target + " not written");
    return false;
  }
  if (report.flushFailed) throw ToolError(EXIT_IO, target + ": write error");
  uint64_t size = (uint64_t)lseek(out.fd(), 0, SEEK_END);
  // SizeKB counts started kilobytes: 1024 bytes give 1, 1025 give 2 and an empty file gives 0.
  if ((size + 1023) / 1024 != r.sizeKB) {
    Complain(f.path + ": entry '" + r.name + "' decodes to " + std::to_string(size) + " bytes, but SizeKB is " +
             std::to_string(r.sizeKB) + "; " + target + " not written");
    return false;
  }
  // Reached only after every check has passed; the earlier returns leave the output uncommitted.
  out.Commit();
  return true;
}

}  // namespace

int RunExtract(const Args& args) {
  Arguments a = ParseArguments(args, {}, {}, 2, (size_t)-1);
  SetupFile f = ReadSetupFile(a.positional[0]);
  const std::string& dir = a.positional[1];
  if (!f.directoryInFile || f.records.size() != f.header.entryCount) {
    for (const std::string& p : f.problems) Complain(f.path + ": " + p);
    throw ToolError(EXIT_DATA, f.path + ": the directory cannot be read; nothing extracted");
  }
  std::vector<const SetupRecord*> chosen;
  if (a.positional.size() == 2) {
    for (const SetupRecord& r : f.records) chosen.push_back(&r);
  } else {
    // Unknown names are gathered so that one message lists them all, before any directory is made.
    std::string missing;
    for (size_t i = 2; i < a.positional.size(); ++i) {
      const SetupRecord* match = nullptr;
      for (const SetupRecord& r : f.records)
        if (NameKey(r.name) == NameKey(a.positional[i])) {
          match = &r;
          break;
        }
      if (match) chosen.push_back(match);
      else missing += (missing.empty() ? "'" : ", '") + a.positional[i] + "'";
    }
    if (!missing.empty()) throw ToolError(EXIT_DATA, f.path + ": no entry named " + missing + "; nothing extracted");
  }
  MakeDirectories(dir);
  uint64_t total = 0, done = 0;
  for (const SetupRecord* r : chosen) total += (uint64_t)r->sizeKB * 1024;
  Progress progress("extract", total);
  size_t failed = 0;
  for (const SetupRecord* r : chosen) {
    progress.Update(done, r->name);
    if (!ExtractOne(f, *r, dir)) ++failed;
    // Failed entries count as done too, in the same rounded units as total, so the progress still
    // ends at total.
    done += (uint64_t)r->sizeKB * 1024;
  }
  // Streams that match their values are written even when the directory's
  // or the image's do not, but the file is damaged and the exit says so.
  const IntegrityBlock& b = f.block;
  // Without a block there are no stored values to compare, so its absence is not damage.
  bool damaged = b.present && (b.actualRecordsCrc != b.recordsCrc || b.actualImageCrc != b.imageCrc);
  if (damaged) Complain(f.path + ": the integrity block does not match the records or the image: the file is damaged");
  return failed || damaged ? EXIT_DATA : EXIT_OK;
}

}  // namespace setuppack
