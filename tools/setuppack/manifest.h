// The build manifest: a line-based description of a setup file (see README.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace setuppack {

struct ManifestEntry {
  std::string name;    // the stored Name
  std::string source;  // resolved against the manifest's directory
  uint16_t flags = 0;
  int line = 0;        // of the "entry" line
  int sourceLine = 0;
};

struct Manifest {
  std::string path;  // the manifest file, for messages
  std::string stub;  // resolved
  int stubLine = 0;
  uint32_t versionMS = 0, versionLS = 0;
  int versionLine = 0;
  uint32_t languageId = 0x0409;
  uint32_t padding = 200;
  std::vector<ManifestEntry> entries;
};

enum { MAX_PADDING = 1 << 24 };

// Throws ToolError(EXIT_DATA) with "PATH:LINE: what is wrong". Only the text
// is checked here; the files that it names are read by the build.
Manifest ParseManifest(const std::string& text, const std::string& path);
Manifest LoadManifest(const std::string& path);

// "support|versioned", "0x0016", "shared, 0x10" ... Throws std::invalid_argument
// with the reason for an unknown name, a bad number, RF_INSTALLED or a bit
// without meaning.
uint16_t ParseFlags(const std::string& text);
// Decimal or 0x hexadecimal, no sign, at most max. False for anything else.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value);
// Why a Name cannot be stored, or empty when it can.
std::string NameObjection(const std::string& name);

}  // namespace setuppack
