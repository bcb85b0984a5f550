// What the build steps of tools/stub_tools do to bytes, apart from files, so
// that tests can hand them images of their own.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace stub_tools {

using Bytes = std::vector<uint8_t>;

// What a step refuses, with the reason.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Resources {
  std::map<uint16_t, Bytes> dialogs;
  std::map<uint16_t, Bytes> texts;  // UTF-16, as the string table holds them
};

// The dialog templates and the string table of a compiled resource file
// (windres -O res). Throws Failure for a damaged file, a template with a
// name instead of an id, a text with a character beyond 7 bits, and a file
// without templates or texts.
Resources ReadResources(const Bytes& res);

// The image that archive/packed_resources.cpp reads.
Bytes LayOutImage(const Resources& r);

// The program with its PE headers behind the 64-byte MZ header and its
// sections moved down by what that saves (a 28-byte DOS program in the MZ
// header's reserved words); unchanged when that saves nothing. *what says
// which. Throws Failure for what is not a 32-bit PE image, a certificate
// table or debug directory (they hold file offsets), a section that starts
// inside the headers.
Bytes CompactHeaders(const Bytes& image, std::string* what);

// The program whose resources the linker put at the start of the section
// that holds the imports (shell/setup.ld), with the data directory entries
// that the linker could not set: the resource table at that start, as long
// as its tree reaches, and the import table behind it, 4-byte aligned (the
// linker points it at the section's start). Unchanged when the image has a
// resource table already; *what says which. Throws Failure for what is not a
// 32-bit PE image, an import entry that is not a section's start, a tree that
// leaves the section, and no import descriptor behind the tree.
Bytes PlaceResources(const Bytes& image, std::string* what);

// The program with its base relocations moved from their own last section to
// the end of the section before it, 4-byte aligned, the directory entry
// pointing there and the last section's header gone: the loader finds them
// by that entry, and one section fewer is up to 511 bytes less padding.
// Unchanged when the last section holds no relocation table; *what says
// which. Throws Failure for what is not a 32-bit PE image, a certificate
// table or debug directory, a relocation table that is not the whole last
// section, file bytes behind that section, and a section before it
// that holds no initialised data.
Bytes MergeRelocations(const Bytes& image, std::string* what);

}  // namespace stub_tools
