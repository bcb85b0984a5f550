#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "pe_version.h"
#include "setup_file.h"
#include "tool_error.h"

namespace setuppack {

namespace {

// Names are single-byte ANSI text; bytes above 0x7F are shown as the
// Latin-1 characters of the same value, which is what they are in the usual
// western code page for all but a few.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

void PrintJson(const SetupFile& f) {
  const SetupHeader& h = f.header;
  printf("{\n  \"file\": %s,\n  \"size\": %llu,\n  \"markerOffset\": %zu,\n", JsonString(f.path).c_str(),
         (unsigned long long)f.size, f.markerOffset);
  printf("  \"header\": {\"entryCount\": %u, \"directoryOffset\": %u, \"directorySize\": %u, \"dataOffset\": %u, "
         "\"versionMS\": %u, \"versionLS\": %u, \"version\": %s, \"languageId\": %u},\n",
         h.entryCount, h.directoryOffset, h.directorySize, h.dataOffset, h.versionMS, h.versionLS,
         JsonString(FormatVersion(h.versionMS, h.versionLS)).c_str(), h.languageId);
  printf("  \"entries\": [");
  for (size_t i = 0; i < f.records.size(); ++i) {
    const SetupRecord& r = f.records[i];
    printf("%s\n    {\"name\": %s, \"flags\": %u, \"recordLength\": %u, \"sizeKB\": %u, ", i ? "," : "",
           JsonString(r.name).c_str(), r.flags, r.recordLength, r.sizeKB);
    if (r.hasVersion)
      printf("\"fileVersionMS\": %u, \"fileVersionLS\": %u, \"fileVersion\": %s, ", r.fileVersionMS, r.fileVersionLS,
             JsonString(FormatVersion(r.fileVersionMS, r.fileVersionLS)).c_str());
    else
      printf("\"fileVersionMS\": null, \"fileVersionLS\": null, \"fileVersion\": null, ");
    printf("\"dataOffset\": %u, \"packedSize\": %u}", r.dataOffset, r.packedSize);
  }
  printf("%s],\n  \"problems\": [", f.records.empty() ? "" : "\n  ");
  for (size_t i = 0; i < f.problems.size(); ++i) printf("%s%s", i ? ", " : "", JsonString(f.problems[i]).c_str());
  printf("]\n}\n");
}

void PrintTable(const SetupFile& f) {
  const SetupHeader& h = f.header;
  printf("%s: %llu bytes, locator at offset %zu\n", f.path.c_str(), (unsigned long long)f.size, f.markerOffset);
  printf("EntryCount %u  DirectoryOffset %u (0x%X)  DirectorySize %u  DataOffset %u (0x%X)\n", h.entryCount,
         h.directoryOffset, h.directoryOffset, h.directorySize, h.dataOffset, h.dataOffset);
  printf("Version %s (VersionMS 0x%08X, VersionLS 0x%08X)  LanguageId 0x%04X\n",
         FormatVersion(h.versionMS, h.versionLS).c_str(), h.versionMS, h.versionLS, h.languageId);
  if (f.records.empty()) return;
  printf("\n%-6s  %-10s  %-10s  %-19s  %6s  %10s  %10s  %s\n", "Flags", "VersionMS", "VersionLS", "FileVersion", "SizeKB",
         "DataOffset", "PackedSize", "Name");
  for (const SetupRecord& r : f.records) {
    char ms[16] = "-", ls[16] = "-";
    std::string dotted = "-";
    if (r.hasVersion) {
      snprintf(ms, sizeof ms, "0x%08X", r.fileVersionMS);
      snprintf(ls, sizeof ls, "0x%08X", r.fileVersionLS);
      dotted = FormatVersion(r.fileVersionMS, r.fileVersionLS);
    }
    printf("0x%04X  %-10s  %-10s  %-19s  %6u  %10u  %10u  %s\n", r.flags, ms, ls, dotted.c_str(), r.sizeKB, r.dataOffset,
           r.packedSize, r.name.c_str());
  }
}

}  // namespace

int RunList(const Args& args) {
  Arguments a = ParseArguments(args, {}, {"--json"}, 1, 1);
  SetupFile f = ReadSetupFile(a.positional[0]);
  if (a.Has("--json")) PrintJson(f);
  else PrintTable(f);
  // The listing shows what could be read; what could not makes it fail.
  for (const std::string& p : f.problems) Complain(f.path + ": " + p);
  return f.problems.empty() ? EXIT_OK : EXIT_DATA;
}

}  // namespace setuppack
