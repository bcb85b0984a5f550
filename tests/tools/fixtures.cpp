/*
 * Makes test input from nothing: PE images, stub images with markers, repeatable random or text
 * bytes, and temporary directories with small file helpers. The pseudo-random content comes from
 * Rng, so equal arguments give equal bytes and a failing test can be repeated. MakePe and MakeStub
 * return images in memory, which a test can put on disk with WriteFile below a TempDir. Reading
 * and writing throw on failure, while Exists and ListDirectory answer false or an empty list.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

namespace {

// Stores the low 16 bits, low byte first. The buffer must already reach past at + 1, as nothing
// here grows it.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// xorshift: the same bytes on every run and every platform.
struct Rng {
  // Must not be zero: shifts and xors would keep it at zero and every byte would be 0.
  uint32_t s;
  uint8_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (uint8_t)(s >> 11);
  }
};

// Empties a directory before removing it, because rmdir takes only empty ones. Failures are passed
// over, so something may stay behind without notice.
void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string p = path + "/" + n;
      struct stat st;
      // lstat looks at a link itself, so a link to a directory is unlinked and the files it points
      // to are left alone.
      if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(p);
      else unlink(p.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  // Seed 0 would stall the generator and is replaced by 1, so seeds 0 and 1 give the same bytes.
  Rng r{seed ? seed : 1};
  std::vector<uint8_t> b(n);
  for (uint8_t& x : b) x = r.Next();
  return b;
}

std::vector<uint8_t> TextBytes(size_t n) {
  static const char* const kWords[] = {"setup ", "file ", "the ", "directory ", "version ", "plug-in ", "browser ",
                                       "install\n", "window ", "of ", "a ", "stream ", "block "};
  std::vector<uint8_t> b;
  Rng r{12345};
  while (b.size() < n) {
    // 13 is the number of entries in kWords and has to change with the list.
    const char* w = kWords[r.Next() % 13];
    b.insert(b.end(), w, w + strlen(w));
  }
  // The last word may run past n and is cut. As the seed is fixed, a shorter text is the beginning
  // of a longer one.
  b.resize(n);
  return b;
}

// The file has three parts: headers below 0x200, the resource section up to 0x400, then the body.
// The body belongs to no section, so it is data appended behind the image.
std::vector<uint8_t> MakePe(const PeOptions& o) {
  const size_t kPeOffset = 0x40, kOptional = kPeOffset + 24;
  // Both sizes hold 16 data directories of 8 bytes, behind 96 bytes of fields in PE32 and 112 in
  // PE32+.
  const size_t optionalSize = o.pe32plus ? 240 : 224;
  const size_t sectionTable = kOptional + optionalSize;
  const size_t rsrcFile = 0x200;
  const uint32_t rsrcRva = 0x1000;

  // The resource tree: root -> types -> names -> languages -> data entry.
  std::vector<uint8_t> rs(0x200, 0);
  auto directory = [&](size_t offset, unsigned named, unsigned ids) {
    Put16(rs, offset + 12, named);
    Put16(rs, offset + 14, ids);
  };
  auto entry = [&](size_t offset, uint32_t name, uint32_t target) {
    Put32(rs, offset, name);
    Put32(rs, offset + 4, target);
  };
  // In a target the top bit means that another directory follows; without it the target is a data
  // entry. In the name field the same bit marks an offset to a string instead of an id.
  const uint32_t kDir = 0x80000000u;
  // Root at 0. Named entries come first in a resource directory, then ids in
  // ascending order; RT_ICON (3) stands before RT_VERSION (16). An image
  // without version resource still has an icon, so that it has resources.
  std::vector<std::pair<uint32_t, bool>> types;  // id or name offset, named
  if (o.otherTypesFirst) types.push_back({0x1F0, true});
  if (o.otherTypesFirst || !o.withVersion) types.push_back({3, false});
  if (o.withVersion) types.push_back({16, false});
  unsigned named = o.otherTypesFirst ? 1 : 0;
  directory(0, named, (unsigned)types.size() - named);
  // A directory takes 16 bytes and 8 more per entry. With three types the name directory is at 40,
  // the language directory at 64, the data entry at 88 and the version block at 104.
  size_t nameDir = 16 + types.size() * 8;  // one name (id 1) -> one language (0x409) -> the data entry
  size_t langDir = nameDir + 24;
  size_t dataEntry = langDir + 24;
  size_t versionBlock = dataEntry + 16;
  // The types all lead to the same name directory, so the icon entry ends at the version data too.
  // A reader that takes the first type without checking its id would still find a version.
  for (size_t t = 0; t < types.size(); ++t)
    entry(16 + t * 8, types[t].second ? 0x80000000u | types[t].first : types[t].first, kDir | (uint32_t)nameDir);
  // The version block ends at 196 at the latest, so the name at 0x1F0 does not touch it.
  Put16(rs, 0x1F0, 1);  // the named type's name: one UTF-16 character
  Put16(rs, 0x1F2, 'X');
  directory(nameDir, 0, 1);
  entry(nameDir + 16, 1, kDir | (uint32_t)langDir);
  directory(langDir, 0, 1);
  entry(langDir + 16, 0x409, (uint32_t)dataEntry);
  // VS_VERSIONINFO: header, key, padding to 32 bits, VS_FIXEDFILEINFO.
  static const char kKey[] = "VS_VERSION_INFO";
  // 6 bytes of header and 32 of key make 38, rounded up to 40. This aligns the value only because
  // the block itself starts at a multiple of 4.
  size_t value = (6 + 2 * sizeof kKey + 3) & ~(size_t)3;
  size_t blockLength = value + 52;
  // The data entry holds an address in the loaded image, unlike the directories, whose offsets
  // count from the start of the resources.
  Put32(rs, dataEntry, rsrcRva + (uint32_t)versionBlock);
  Put32(rs, dataEntry + 4, (uint32_t)blockLength);
  Put16(rs, versionBlock, (uint32_t)blockLength);
  Put16(rs, versionBlock + 2, 52);
  // The count includes the key's closing zero, which the format requires.
  for (size_t i = 0; i < sizeof kKey; ++i) Put16(rs, versionBlock + 6 + 2 * i, (uint8_t)kKey[i]);
  size_t ffi = versionBlock + value;
  Put32(rs, ffi, o.badSignature ? 0xFEEF04BC : 0xFEEF04BD);
  Put32(rs, ffi + 4, 0x00010000);
  Put32(rs, ffi + 8, o.fileVersionMS);
  Put32(rs, ffi + 12, o.fileVersionLS);
  Put32(rs, ffi + 16, o.fileVersionMS);  // product version: the same
  Put32(rs, ffi + 20, o.fileVersionLS);
  Put32(rs, ffi + 32, 0x00040004);  // VOS_NT_WINDOWS32
  Put32(rs, ffi + 36, 2);           // VFT_DLL
  const uint32_t rsrcSize = (uint32_t)(ffi + 52);

  std::vector<uint8_t> pe(rsrcFile + rs.size(), 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32(pe, 0x3C, (uint32_t)kPeOffset);
  memcpy(&pe[kPeOffset], "PE\0\0", 4);
  Put16(pe, kPeOffset + 4, o.pe32plus ? 0x8664 : 0x14C);
  Put16(pe, kPeOffset + 6, 1);
  Put16(pe, kPeOffset + 20, (uint32_t)optionalSize);
  Put16(pe, kPeOffset + 22, 0x2102);
  Put16(pe, kOptional, o.pe32plus ? 0x20B : 0x10B);
  // The directory table starts after the fixed fields, and the resources are its entry number 2.
  size_t dirs = kOptional + (o.pe32plus ? 112 : 96);
  Put32(pe, kOptional + (o.pe32plus ? 108 : 92), 16);
  Put32(pe, dirs + 2 * 8, rsrcRva);
  Put32(pe, dirs + 2 * 8 + 4, rsrcSize);
  memcpy(&pe[sectionTable], ".rsrc\0\0\0", 8);
  Put32(pe, sectionTable + 8, (uint32_t)rs.size());
  // Address 0x1000 corresponds to file offset 0x200, so a version block at address 0x1068 is found
  // at 0x268 in the file.
  Put32(pe, sectionTable + 12, rsrcRva);
  Put32(pe, sectionTable + 16, (uint32_t)rs.size());
  Put32(pe, sectionTable + 20, (uint32_t)rsrcFile);
  Put32(pe, sectionTable + 36, 0x40000040);
  std::copy(rs.begin(), rs.end(), pe.begin() + (long)rsrcFile);
  // In each full block of 128 bytes, the 32 bytes at offset 64 repeat those at offset 0. A body
  // shorter than 96 bytes stays random throughout.
  std::vector<uint8_t> body = RandomBytes(o.bodyBytes, o.seed);
  // Code-like bytes: half random, half repeated patterns, so that they compress somewhat.
  for (size_t i = 0; i + 96 <= body.size(); i += 128) memcpy(&body[i + 64], &body[i], 32);
  pe.insert(pe.end(), body.begin(), body.end());
  return pe;
}

// The size must be at least 2, and a marker needs its 6 bytes inside the image, since only the
// header behind it is cut at the end.
std::vector<uint8_t> MakeStub(size_t size, const std::vector<size_t>& markerOffsets, uint32_t seed,
                              const std::vector<uint8_t>& header) {
  static const uint8_t kMarker[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
  // Breaking up chance pairs of 0x77 has to come before the markers are placed, or it would damage
  // them as well.
  std::vector<uint8_t> b = RandomBytes(size, seed);
  // Random bytes could hold a marker by chance; make sure they do not.
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0x77 && b[i + 1] == 0x77) b[i + 1] = 0x76;
  b[0] = 'M';
  b[1] = 'Z';
  // A block covers 6 + 26 = 32 bytes. Offsets closer together than that let the later block
  // overwrite part of the earlier one.
  for (size_t m : markerOffsets) {
    memcpy(&b[m], kMarker, 6);
    // A marker near the end keeps only the header bytes that fit.
    for (size_t i = 0; i < 26 && m + 6 + i < b.size(); ++i) b[m + 6 + i] = i < header.size() ? header[i] : 0;
  }
  return b;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/setuppack-test-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy with a
  // closing zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
  // This also catches a file that could not be opened, because the stream stays in its failed
  // state through the write.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as missing.
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting lets a test compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixtures
