// "build": a setup file from a manifest.
#pragma once
#include <string>

#include "manifest.h"

namespace setuppack {

struct BuildSummary {
  size_t entries = 0;
  uint64_t sourceBytes = 0, packedBytes = 0, rawDeflateBytes = 0, fileSize = 0;
};

// Reads the stub and every source, packs each entry, writes the setup file
// under a temporary name, verifies it and renames it to output. Throws
// ToolError naming the manifest line for bad sources and stubs.
BuildSummary BuildSetup(const Manifest& manifest, const std::string& output, int level);

}  // namespace setuppack
