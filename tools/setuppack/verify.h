// The soundness check of a setup file, shared by "verify" and by "build",
// which runs it on its output before giving the file its name.
#pragma once
#include <string>
#include <vector>

namespace setuppack {

// Every problem found, each a sentence naming the record it concerns; empty
// when the file is sound: header and directory consistent, streams back to
// back up to the end of the file, and every entry decoding with the product's
// decoder to a size that matches SizeKB (and, for a PE file with a version
// resource, to the version its record carries). Throws ToolError for a file
// that cannot be read or holds no header at all.
std::vector<std::string> VerifySetup(const std::string& path);

struct VerifyReport {
  // The checks made, in order: "layout", "decoding" (every stream decoded
  // and its size compared), "integrity values" (only for a file that
  // carries them: one built before them is checked for layout and decoding
  // only).
  std::vector<std::string> checks;
  bool integrityValues = false;
  size_t streamsDecoded = 0;  // decoded without a fault
  std::vector<std::string> problems;  // as VerifySetup
  std::vector<std::string> warnings;  // PayloadWarnings, "SETUP: warning: ..."
  std::string signature;              // SignatureSummary
  std::string welcomeVersion;         // the welcome page's version text
};
VerifyReport VerifySetupReport(const std::string& path);

}  // namespace setuppack
