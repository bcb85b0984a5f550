// The file version of a PE image, read from VS_FIXEDFILEINFO in the first
// RT_VERSION resource of its resource section.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace setuppack {

struct FileVersion {
  uint32_t ms = 0, ls = 0;  // dwFileVersionMS, dwFileVersionLS
};

// True and the version when the image has one; otherwise false and, in
// *why, what is missing ("not a PE file", "no version resource", ...).
// Never reads outside [image, image + size).
bool ReadPeFileVersion(const uint8_t* image, size_t size, FileVersion* version, std::string* why);

std::string FormatVersion(uint32_t ms, uint32_t ls);  // "A.B.C.D"

}  // namespace setuppack
