// Payload shapes that build and verify as sound but leave the user with a
// poorer setup program: no logo, a logo that is not drawn, no uninstaller, a
// welcome page version that reads oddly. The verdicts are the setup
// program's own (its logo check and its version text), run on the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setuppack {

struct PayloadEntryFacts {
  std::string name;
  uint16_t flags = 0;
  std::string where;  // "MANIFEST:LINE" or the setup file's path, for the messages
  std::string label;  // "entry 'x'" or "entry 3 'x'"
};

struct PayloadFacts {
  std::string file;  // the manifest or the setup file, for what is missing altogether
  std::vector<PayloadEntryFacts> entries;
  uint32_t versionMS = 0;
  std::string versionWhere;  // "MANIFEST:LINE" or the setup file's path
  std::string versionLabel;  // "version 1.4.1.38" or "VersionMS 0x00010000"
  const std::vector<uint8_t>* logo = nullptr;  // the unpacked logo entry (LogoEntryIndex), when there is one
};

// Each warning as "WHERE: warning: what the user gets", in entry order.
std::vector<std::string> PayloadWarnings(const PayloadFacts& facts);

// The entry that the setup program shows as its logo: the first support
// entry named logo.bmp (any case); -1 when there is none.
int LogoEntryIndex(const std::vector<PayloadEntryFacts>& entries);

// True for the payload's uninstaller entry, "npu32.exe" in any case.
bool IsUninstallerEntry(const std::string& name);
// Empty when the uninstaller file carries exactly one empty locator block
// (the marker and 26 zero bytes), which the installation fills in;
// otherwise why the installation would get no uninstaller. An error, not a
// warning: that installation fails.
std::string UninstallerObjection(const uint8_t* file, size_t size);

// The version text of the welcome page for this VersionMS, as the setup
// program formats it.
std::string WelcomeVersionText(uint32_t versionMS);
// True when the welcome page shows what the version's first two numbers say
// (low word of VersionMS 2 to 101).
bool WelcomeVersionReadsWell(uint32_t versionMS);

// Empty when the setup program draws the logo file; otherwise why not, with
// the header fields that the reader needs to find the cause.
std::string LogoObjection(const uint8_t* file, size_t size);

}  // namespace setuppack
