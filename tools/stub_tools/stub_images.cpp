// Resource images and header compaction for the build steps (stub_images.h).
#include "stub_images.h"

#include <algorithm>

namespace stub_tools {

namespace {

uint16_t Word(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) throw Failure("the file ends inside a header");
  return (uint16_t)(b[at] | b[at + 1] << 8);
}
uint32_t Dword(const Bytes& b, size_t at) { return Word(b, at) | (uint32_t)Word(b, at + 2) << 16; }

enum { kRtString = 6, kRtDialog = 5 };

// A type or name field: an ordinal (0xFFFF, id) or a zero-terminated UTF-16
// name, which these resources never use. Returns the ordinal, -1 for a name.
long ReadOrdinal(const Bytes& b, size_t* at) {
  if (Word(b, *at) == 0xFFFF) {
    long id = Word(b, *at + 2);
    *at += 4;
    return id;
  }
  while (Word(b, *at)) *at += 2;
  *at += 2;
  return -1;
}

void PutWord(Bytes* image, size_t value) {
  if (value > 0xFFFF) throw Failure("a size or id beyond 16 bits");
  image->push_back((uint8_t)value);
  image->push_back((uint8_t)(value >> 8));
}

uint32_t Align(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

void PutDword(Bytes* b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = (uint8_t)(value >> 8 * i);
}

// The optional header's checksum over the whole file, as the loader of a
// driver checks it (the field itself read as zero).
uint32_t PeChecksum(const Bytes& b, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t word = b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)sum + (uint32_t)b.size();
}

}  // namespace

// The entries of a .res file: a sequence of headers (data size, header size,
// type, name, DWORD-aligned rest), each followed by its data padded to 4.
Resources ReadResources(const Bytes& b) {
  Resources r;
  size_t at = 0;
  while (at + 8 <= b.size()) {
    uint32_t dataSize = Dword(b, at), headerSize = Dword(b, at + 4);
    size_t field = at + 8;
    long type = ReadOrdinal(b, &field);
    long name = ReadOrdinal(b, &field);
    size_t data = at + headerSize;
    if (headerSize < 32 || data + dataSize > b.size()) throw Failure("damaged resource file");
    if (type == kRtDialog) {
      if (name < 0) throw Failure("a dialog template with a name instead of an id");
      r.dialogs[(uint16_t)name] = Bytes(b.begin() + data, b.begin() + data + dataSize);
    } else if (type == kRtString) {
      // A block of 16 texts, block n holding ids (n - 1) * 16 to n * 16 - 1,
      // each a length and that many UTF-16 units.
      size_t p = data;
      for (unsigned i = 0; i < 16; ++i) {
        uint16_t length = Word(b, p);
        p += 2;
        if (p + 2 * length > data + dataSize) throw Failure("damaged string table block");
        Bytes text(b.begin() + p, b.begin() + p + 2 * length);
        for (unsigned k = 0; k < length; ++k, p += 2) {
          uint16_t unit = Word(b, p);
          // LoadText takes the low byte of each unit: the ANSI text of a
          // 7-bit character in every code page.
          if (unit == 0 || unit > 0x7F) throw Failure("string " + std::to_string((name - 1) * 16 + i) +
                                                      ": only 7-bit characters other than 0 can be packed");
        }
        if (length) r.texts[(uint16_t)((name - 1) * 16 + i)] = text;
      }
    }
    at = (data + dataSize + 3) & ~(size_t)3;
  }
  if (r.dialogs.empty() || r.texts.empty()) throw Failure("no dialog templates or no texts in the resource file");
  return r;
}

// The layout that archive/packed_resources.cpp describes. The texts stay
// UTF-16, as in the templates: the packer then finds the words that both
// have in common.
Bytes LayOutImage(const Resources& r) {
  Bytes image;
  for (const auto& [id, bytes] : r.dialogs) {
    if (id == 0) throw Failure("a dialog template with id 0");
    PutWord(&image, id);
    PutWord(&image, bytes.size());
    image.insert(image.end(), bytes.begin(), bytes.end());
    image.resize((image.size() + 3) & ~(size_t)3);
  }
  PutWord(&image, 0);
  PutWord(&image, 0);
  for (const auto& [id, text] : r.texts) {
    PutWord(&image, id);
    image.insert(image.end(), text.begin(), text.end());
    PutWord(&image, 0);
  }
  if (image.size() > 65530) throw Failure("the image exceeds what one output buffer holds");
  return image;
}

// Where a 32-bit PE image's headers lie; the tools below refuse anything else.
struct Headers32 {
  uint32_t pe;
  size_t fileHeader, optional;
  uint16_t sections, optionalSize;
};

static Headers32 ReadHeaders32(const Bytes& b) {
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') throw Failure("not an MZ image");
  const uint32_t pe = Dword(b, 0x3C);
  if (Dword(b, pe) != 0x4550) throw Failure("no PE signature");
  const size_t fileHeader = pe + 4, optional = fileHeader + 20;
  if (Word(b, optional) != 0x10B) throw Failure("not a 32-bit image");
  return {pe, fileHeader, optional, Word(b, fileHeader + 2), Word(b, fileHeader + 16)};
}

// Moving sections or headers would invalidate the file offsets that the
// certificate table and the debug directory hold.
static void RefuseFileOffsetDirectories(const Bytes& b, size_t optional, uint32_t directories) {
  for (uint32_t entry : {4u, 6u})  // the certificate table, the debug directory
    if (entry < directories && Dword(b, optional + 96 + 8 * entry + 4) != 0)
      throw Failure("a directory with file offsets (entry " + std::to_string(entry) + ")");
}

Bytes CompactHeaders(const Bytes& b, std::string* what) {
  const auto [pe, fileHeader, optional, sections, optionalSize] = ReadHeaders32(b);
  const uint32_t fileAlignment = Dword(b, optional + 36), headersSize = Dword(b, optional + 60);
  const uint32_t directories = Dword(b, optional + 92);
  RefuseFileOffsetDirectories(b, optional, directories);
  const uint32_t headersEnd = (uint32_t)(optional + optionalSize + 40 * sections);
  const uint32_t newPe = 0x40;
  if (fileAlignment == 0 || headersEnd > headersSize || headersSize > b.size() || pe < newPe)
    throw Failure("unexpected header layout");
  const uint32_t newSize = Align(headersEnd - pe + newPe, fileAlignment);
  if (newSize >= headersSize) {
    *what = "headers already take " + std::to_string(headersSize) + " bytes";
    return b;
  }
  const uint32_t saved = headersSize - newSize;
  Bytes out(b.begin(), b.begin() + newPe);
  PutDword(&out, 0x3C, newPe);
  // The DOS program moves into the MZ header's reserved words, which Windows
  // never reads: a 32-byte header (2 paragraphs), then code that says so
  // and exits with 1, in the 28 bytes before e_lfanew.
  static const uint8_t kDosProgram[28] = {
      0x0E, 0x1F,              // push cs; pop ds
      0xBA, 0x0E, 0x00,        // mov dx, message
      0xB4, 0x09, 0xCD, 0x21,  // print it
      0xB8, 0x01, 0x4C,        // mov ax, 4C01h
      0xCD, 0x21,              // exit with 1
      'W', 'i', 'n', '3', '2', ' ', 'o', 'n', 'l', 'y', '.', '\r', '\n', '$'};
  out[8] = 2;
  out[9] = 0;
  PutDword(&out, 0x14, 0);  // initial IP and CS: the code's first byte
  std::copy(kDosProgram, kDosProgram + sizeof kDosProgram, out.begin() + 0x20);
  out.insert(out.end(), b.begin() + pe, b.begin() + headersEnd);
  out.resize(newSize, 0);
  out.insert(out.end(), b.begin() + headersSize, b.end());
  const size_t shift = pe - newPe;
  PutDword(&out, optional - shift + 60, newSize);
  for (uint16_t i = 0; i < sections; ++i) {
    size_t raw = optional - shift + optionalSize + 40 * i + 20;
    uint32_t at = Dword(out, raw);
    if (at == 0) continue;  // uninitialised data: nothing in the file
    if (at < headersSize) throw Failure("a section inside the headers");
    PutDword(&out, raw, at - saved);
  }
  const size_t checksumAt = optional - shift + 64;
  if (Dword(out, checksumAt) != 0) PutDword(&out, checksumAt, PeChecksum(out, checksumAt));
  *what = "headers " + std::to_string(newSize) + " bytes instead of " + std::to_string(headersSize);
  return out;
}

namespace {

// The end of a resource tree below the directory at offset at of the section
// (raw: its bytes, rva: its address): the largest end of a directory, an
// entry, a name, a data entry or the data that it describes. Windows' tree
// has three levels (type, name, language).
uint32_t TreeEnd(const Bytes& raw, uint32_t rva, uint32_t at, int depth) {
  if (depth > 3) throw Failure("a resource tree deeper than three levels");
  if (at + 16 > raw.size()) throw Failure("a resource directory beyond its section");
  const uint32_t entries = (uint32_t)Word(raw, at + 12) + Word(raw, at + 14);
  uint32_t end = at + 16 + 8 * entries;
  if (end > raw.size()) throw Failure("resource entries beyond their section");
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t name = Dword(raw, at + 16 + 8 * i), target = Dword(raw, at + 16 + 8 * i + 4);
    if (name & 0x80000000u) {
      const uint32_t text = name & 0x7FFFFFFFu;
      end = std::max(end, text + 2 + 2 * (uint32_t)Word(raw, text));
    }
    if (target & 0x80000000u) {
      end = std::max(end, TreeEnd(raw, rva, target & 0x7FFFFFFFu, depth + 1));
      continue;
    }
    const uint32_t dataRva = Dword(raw, target), dataSize = Dword(raw, target + 4);
    if (dataRva < rva || dataRva - rva + (uint64_t)dataSize > raw.size())
      throw Failure("resource data outside the section of the tree");
    end = std::max({end, target + 16, dataRva - rva + dataSize});
  }
  if (end > raw.size()) throw Failure("a resource name beyond its section");
  return end;
}

}  // namespace

Bytes PlaceResources(const Bytes& image, std::string* what) {
  const Bytes& b = image;
  const auto [pe, fileHeader, optional, sections, optionalSize] = ReadHeaders32(b);
  if (Dword(b, optional + 92) < 13) throw Failure("fewer data directories than the import address table's");
  const size_t imports = optional + 96 + 8 * 1, resources = optional + 96 + 8 * 2, iat = optional + 96 + 8 * 12;
  if (Dword(b, resources) != 0 || Dword(b, resources + 4) != 0) {
    *what = "the resources have a table entry already";
    return image;
  }
  const uint32_t start = Dword(b, imports);
  for (uint16_t i = 0; i < sections; ++i) {
    const size_t header = optional + optionalSize + 40 * i;
    if (Dword(b, header + 12) != start) continue;
    const uint32_t rawSize = std::min(Dword(b, header + 8), Dword(b, header + 16)), rawAt = Dword(b, header + 20);
    if (rawAt + (uint64_t)rawSize > b.size()) throw Failure("a section beyond the file");
    const Bytes raw(b.begin() + rawAt, b.begin() + rawAt + rawSize);
    const uint32_t treeSize = TreeEnd(raw, start, 0, 1);
    // The first descriptor follows behind the zeros that align the tree's
    // section (windres pads it to 8 bytes); its address table lies in the
    // image's address table.
    const uint32_t iatAt = Dword(b, iat), iatEnd = iatAt + Dword(b, iat + 4);
    uint32_t descriptors = Align(treeSize, 4);
    auto isDescriptor = [&](uint32_t at) {
      const uint32_t firstThunk = Dword(raw, at + 16);
      return firstThunk >= iatAt && firstThunk < iatEnd;
    };
    while (descriptors < treeSize + 16 && !isDescriptor(descriptors) && Dword(raw, descriptors) == 0) descriptors += 4;
    if (!isDescriptor(descriptors)) throw Failure("no import descriptor behind the resource tree");
    Bytes out = image;
    PutDword(&out, resources, start);
    PutDword(&out, resources + 4, treeSize);
    PutDword(&out, imports, start + descriptors);
    PutDword(&out, imports + 4, Dword(b, imports + 4) - descriptors);
    const size_t checksumAt = optional + 64;
    if (Dword(out, checksumAt) != 0) PutDword(&out, checksumAt, PeChecksum(out, checksumAt));
    *what = "resources " + std::to_string(treeSize) + " bytes at the start of the imports' section";
    return out;
  }
  throw Failure("the import table entry is no section's start");
}

Bytes MergeRelocations(const Bytes& image, std::string* what) {
  const Bytes& b = image;
  const auto [pe, fileHeader, optional, sections, optionalSize] = ReadHeaders32(b);
  const uint32_t directories = Dword(b, optional + 92);
  if (directories < 6) throw Failure("no relocation directory entry");
  RefuseFileOffsetDirectories(b, optional, directories);
  const size_t relocations = optional + 96 + 8 * 5;
  const uint32_t relocationsAt = Dword(b, relocations), relocationsSize = Dword(b, relocations + 4);
  const size_t last = optional + optionalSize + 40 * (sections - 1), before = last - 40;
  if (sections < 2 || relocationsSize == 0 || Dword(b, last + 12) != relocationsAt) {
    *what = "the last section holds no relocation table";
    return image;
  }
  const uint32_t fileAlignment = Dword(b, optional + 36), sectionAlignment = Dword(b, optional + 32);
  const uint32_t lastRaw = Dword(b, last + 20), lastRawSize = Dword(b, last + 16);
  if (relocationsSize != Dword(b, last + 8) || relocationsSize > lastRawSize)
    throw Failure("a relocation table that is not its whole section");
  if (lastRaw + (uint64_t)lastRawSize != b.size()) throw Failure("file bytes behind the last section");
  const uint32_t raw = Dword(b, before + 20), rawSize = Dword(b, before + 16), size = Dword(b, before + 8);
  const uint32_t flags = Dword(b, before + 36);
  if (!(flags & 0x40) || raw == 0 || raw + (uint64_t)rawSize != lastRaw)  // IMAGE_SCN_CNT_INITIALIZED_DATA
    throw Failure("the section before the relocations holds no initialised data just before them");
  if (fileAlignment == 0 || sectionAlignment == 0) throw Failure("unexpected header layout");
  // Behind what the section holds; its file bytes beyond that are padding.
  const uint32_t at = Align(size ? size : rawSize, 4);
  const uint32_t newSize = at + relocationsSize, newRawSize = Align(newSize, fileAlignment);
  Bytes out(b.begin(), b.begin() + raw + std::min(at, rawSize));
  out.resize(raw + at, 0);
  out.insert(out.end(), b.begin() + lastRaw, b.begin() + lastRaw + relocationsSize);
  out.resize(raw + newRawSize, 0);
  std::fill(out.begin() + last, out.begin() + last + 40, 0);
  out[fileHeader + 2] = (uint8_t)(sections - 1);
  out[fileHeader + 3] = (uint8_t)((sections - 1) >> 8);
  const uint32_t address = Dword(b, before + 12);
  PutDword(&out, before + 8, newSize);
  PutDword(&out, before + 16, newRawSize);
  PutDword(&out, relocations, address + at);
  PutDword(&out, optional + 56, Align(address + newSize, sectionAlignment));  // the size of the image
  // The size of initialised data: what the two sections held before, as one.
  const uint32_t lastFlags = Dword(b, last + 36);
  uint32_t initialised = Dword(b, optional + 8) + newRawSize - rawSize;
  if (lastFlags & 0x40) initialised -= lastRawSize;
  PutDword(&out, optional + 8, initialised);
  const size_t checksumAt = optional + 64;
  if (Dword(out, checksumAt) != 0) PutDword(&out, checksumAt, PeChecksum(out, checksumAt));
  *what = "relocations " + std::to_string(relocationsSize) + " bytes at the end of the section before";
  return out;
}

}  // namespace stub_tools
