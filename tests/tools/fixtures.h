// Files for the tests, made from scratch: small PE images with (or without) a
// version resource, and stub images with locator blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct PeOptions {
  bool pe32plus = false;
  bool withVersion = true;
  bool otherTypesFirst = false;     // an RT_ICON and a named type stand before RT_VERSION
  bool badSignature = false;        // VS_FIXEDFILEINFO with a wrong signature
  uint32_t fileVersionMS = 0x00010002, fileVersionLS = 0x00030004;
  size_t bodyBytes = 0;             // pseudo-random code bytes behind the resources
  uint32_t seed = 1;
};
std::vector<uint8_t> MakePe(const PeOptions& options = PeOptions());

// A stub image: pseudo-random bytes with the locator blocks (marker and 26
// header bytes, zero unless header is given) at the offsets given.
std::vector<uint8_t> MakeStub(size_t size, const std::vector<size_t>& markerOffsets, uint32_t seed = 7,
                              const std::vector<uint8_t>& header = {});

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
std::vector<uint8_t> TextBytes(size_t n);

// A fresh directory below the system's temporary directory, removed with
// everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Names in a directory (not recursive), sorted.
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace fixtures
