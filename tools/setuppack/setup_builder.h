// "build": a setup file from a manifest.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"

namespace setuppack {

struct BuildSummary {
  size_t entries = 0;
  uint64_t sourceBytes = 0, packedBytes = 0, rawDeflateBytes = 0, fileSize = 0;
  std::string welcomeVersion;         // the version text of the welcome page
  std::vector<std::string> warnings;  // "MANIFEST:LINE: warning: ..."
};

// The warnings of a manifest whose sources have been read (sources[i] for
// entry i), naming the manifest lines.
std::vector<std::string> ManifestWarnings(const Manifest& manifest, const std::vector<std::vector<uint8_t>>& sources);

// Reads the stub and every source, packs each entry, writes the setup file
// under a temporary name, verifies it and renames it to output. Throws
// ToolError naming the manifest line for bad sources and stubs, and for a stub
// that is already signed. Warnings go to standard error as soon as the
// sources are read; with strict they are errors (EXIT_DATA, nothing written).
BuildSummary BuildSetup(const Manifest& manifest, const std::string& output, int level, bool strict = false);

}  // namespace setuppack
