/*
 * Digs the file version out of a PE image held in memory. ReadPeFileVersion goes from the headers
 * to the resource directory, down its three levels to a data entry, and from there to the fixed
 * file information. Two kinds of address are in play: virtual addresses are mapped through the
 * section table, while offsets inside the resource tree count from its root. Each structure is
 * bounds-checked through Image before it is read, and the first failed check ends the search with
 * a reason.
 */
#include "pe_version.h"

namespace setuppack {

namespace {

const uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
const uint32_t kRtVersion = 16;
const uint32_t kSubdirectoryBit = 0x80000000u;

// Bounds-checked little-endian reads over the image.
class Image {
 public:
  Image(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Compares n with what is left after offset instead of adding the two, so huge values cannot
  // overflow into a pass.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  // U16 and U32 do not check anything themselves; the range must have passed Has first.
  uint16_t U16(uint64_t o) const { return (uint16_t)(data_[o] | data_[o + 1] << 8); }
  uint32_t U32(uint64_t o) const { return (uint32_t)U16(o) | (uint32_t)U16(o + 2) << 16; }

 private:
  const uint8_t* data_;
  size_t size_;
};

struct Section {
  uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// Returns false so that a caller can set the reason and leave in one statement; why may be null.
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

std::string FormatVersion(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

// Writes *version only on success; after a failure it holds what the caller put there.
bool ReadPeFileVersion(const uint8_t* data, size_t size, FileVersion* version, std::string* why) {
  Image img(data, size);
  if (!img.Has(0, 0x40) || img.U16(0) != 0x5A4D) return Fail(why, "not a PE file (no MZ header)");
  uint64_t pe = img.U32(0x3C);
  if (!img.Has(pe, 24) || img.U32(pe) != 0x00004550) return Fail(why, "not a PE file (no PE signature)");
  unsigned sectionCount = img.U16(pe + 6);
  unsigned optionalSize = img.U16(pe + 20);
  uint64_t optional = pe + 24;
  if (!img.Has(optional, optionalSize) || optionalSize < 2) return Fail(why, "truncated PE optional header");
  uint16_t magic = img.U16(optional);
  uint64_t countField, directories;
  if (magic == 0x10B) {
    countField = 92;
    directories = 96;
  } else if (magic == 0x20B) {
    countField = 108;
    directories = 112;
  } else {
    return Fail(why, "unknown PE optional header");
  }
  if (optionalSize < directories) return Fail(why, "truncated PE optional header");
  uint32_t directoryCount = img.U32(optional + countField);
  // The resource table is data directory 2.
  if (directoryCount < 3 || optionalSize < directories + 3 * 8) return Fail(why, "no resource section");
  // Each directory entry is 8 bytes, address then size, so entry 2 starts 16 bytes into the array.
  uint32_t resourceRva = img.U32(optional + directories + 16);
  uint32_t resourceSize = img.U32(optional + directories + 20);
  if (resourceRva == 0 || resourceSize == 0) return Fail(why, "no resources");

  uint64_t sectionTable = optional + optionalSize;
  if (!img.Has(sectionTable, (uint64_t)sectionCount * 40)) return Fail(why, "truncated PE section table");
  // Map a virtual address to a file offset through the section that holds it.
  auto toOffset = [&](uint32_t rva, uint32_t n, uint64_t* offset) {
    for (unsigned i = 0; i < sectionCount; ++i) {
      uint64_t s = sectionTable + (uint64_t)i * 40;
      Section sec{img.U32(s + 12), img.U32(s + 8), img.U32(s + 16), img.U32(s + 20)};
      // A virtual size of 0 falls back to the raw size. With address 0x2000, virtual size 0x500,
      // raw size 0x400 and raw offset 0x1000, rva 0x2100 maps to 0x1100, but 16 bytes at 0x2400
      // match nothing because the span is cut to 0x400.
      uint32_t span = sec.virtualSize ? sec.virtualSize : sec.rawSize;
      if (sec.rawSize < span) span = sec.rawSize;  // the part beyond the raw data is not in the file
      // The whole range of n bytes has to fit in one section; the 64-bit sum keeps a large n from
      // wrapping.
      if (rva >= sec.virtualAddress && (uint64_t)rva - sec.virtualAddress + n <= span) {
        *offset = (uint64_t)sec.rawOffset + (rva - sec.virtualAddress);
        return img.Has(*offset, n);
      }
    }
    return false;
  };
  uint64_t root;
  if (!toOffset(resourceRva, 16, &root)) return Fail(why, "resource directory outside the file");

  // Offsets inside the resource tree are relative to its root; stay inside
  // the directory's stated size as well as the file.
  auto inTree = [&](uint64_t relative, uint64_t n) { return relative + n <= resourceSize && img.Has(root + relative, n); };
  // Three levels: type, name, language. Take RT_VERSION, then the first entry
  // of each lower level, as the version library does for the neutral case.
  uint64_t dir = 0;
  // The fixed count of three passes also ends the walk when a damaged entry points back to a
  // directory already visited.
  for (int level = 0; level < 3; ++level) {
    if (!inTree(dir, 16)) return Fail(why, "damaged resource directory");
    unsigned named = img.U16(root + dir + 12), ids = img.U16(root + dir + 14);
    uint64_t entries = dir + 16;
    if (!inTree(entries, (uint64_t)(named + ids) * 8)) return Fail(why, "damaged resource directory");
    bool found = false;
    uint32_t target = 0;
    for (unsigned i = 0; i < named + ids; ++i) {
      uint32_t name = img.U32(root + entries + i * 8);
      uint32_t where = img.U32(root + entries + i * 8 + 4);
      // Named entries precede those with numeric ids, so at the type level the first named ones
      // are skipped. On the lower levels the first entry is taken, whichever kind it is.
      if (level == 0 && (i < named || name != kRtVersion)) continue;
      found = true;
      target = where;
      break;
    }
    if (!found) return Fail(why, level == 0 ? "no version resource" : "empty version resource directory");
    bool isDirectory = (target & kSubdirectoryBit) != 0;
    // The top bit marks a subdirectory: it must be set on levels 0 and 1 and clear on level 2,
    // where the target is a data entry.
    if (isDirectory != (level < 2)) return Fail(why, "damaged resource directory");
    dir = target & ~kSubdirectoryBit;
  }
  // A data entry: the data's virtual address and size.
  if (!inTree(dir, 16)) return Fail(why, "damaged resource directory");
  uint32_t dataRva = img.U32(root + dir), dataSize = img.U32(root + dir + 4);
  uint64_t block;
  // The data entry holds a virtual address, not a tree offset, so it goes through the sections
  // again. Six bytes cover the three 16-bit header fields.
  if (dataSize < 6 || !toOffset(dataRva, dataSize, &block)) return Fail(why, "version resource outside the file");

  // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding
  // to 32 bits, then the VS_FIXEDFILEINFO value.
  static const char kKey[] = "VS_VERSION_INFO";
  uint32_t blockLength = img.U16(block);
  // The block's own length may be smaller than the resource but is not believed beyond it.
  if (blockLength > dataSize) blockLength = dataSize;
  uint32_t valueLength = img.U16(block + 2);
  uint64_t key = block + 6;
  // sizeof counts the terminating zero, so 16 characters are compared and a longer key does not
  // match.
  for (unsigned i = 0; i < sizeof kKey; ++i) {
    if (6 + 2 * i + 2 > blockLength || img.U16(key + 2 * i) != (uint8_t)kKey[i])
      return Fail(why, "damaged version resource (no VS_VERSION_INFO)");
  }
  // 6 + 32 = 38, rounded up to 40; with the 52-byte value the block must therefore be at least 92
  // bytes long.
  uint64_t value = 6 + 2 * sizeof kKey;
  value = (value + 3) & ~uint64_t(3);
  if (valueLength < 52 || value + 52 > blockLength) return Fail(why, "version resource without fixed file information");
  if (img.U32(block + value) != kFixedFileInfoSignature) return Fail(why, "damaged fixed file information (bad signature)");
  version->ms = img.U32(block + value + 8);
  version->ls = img.U32(block + value + 12);
  return true;
}

}  // namespace setuppack
