// The stub's build steps on images made here: the resource image that the
// program unpacks, and the compaction of its PE headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stub_images.h"

namespace {

using stub_tools::Bytes;
using stub_tools::Failure;

void Put16(Bytes* b, size_t at, uint32_t v) {
  if (b->size() < at + 2) b->resize(at + 2);
  (*b)[at] = (uint8_t)v;
  (*b)[at + 1] = (uint8_t)(v >> 8);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// One entry of a .res file with ordinal type and name.
void AddResource(Bytes* res, uint16_t type, uint16_t name, const Bytes& data) {
  size_t at = res->size();
  Put32(res, at, (uint32_t)data.size());
  Put32(res, at + 4, 32);
  Put16(res, at + 8, 0xFFFF);
  Put16(res, at + 10, type);
  Put16(res, at + 12, 0xFFFF);
  Put16(res, at + 14, name);
  res->resize(at + 32, 0);
  res->insert(res->end(), data.begin(), data.end());
  res->resize((res->size() + 3) & ~(size_t)3, 0);
}

// A string table block (block n holds ids (n - 1) * 16 to n * 16 - 1).
Bytes StringBlock(const std::vector<std::pair<int, std::u16string>>& texts) {
  Bytes b;
  for (int slot = 0; slot < 16; ++slot) {
    std::u16string text;
    for (const auto& [s, t] : texts)
      if (s == slot) text = t;
    Put16(&b, b.size(), (uint32_t)text.size());
    for (char16_t c : text) Put16(&b, b.size(), c);
  }
  return b;
}

Bytes SmallRes(const std::u16string& text) {
  Bytes res;
  AddResource(&res, 0, 0, {});  // windres starts with an empty entry
  AddResource(&res, 5, 401, Bytes{1, 2, 3, 4, 5});
  AddResource(&res, 5, 400, Bytes{9, 8, 7, 6, 5, 4, 3, 2});
  AddResource(&res, 6, 3, StringBlock({{0, u"Hi"}, {2, u""}, {5, text}}));  // ids 32, 34, 37
  return res;
}

TEST(StubResourceImage, TemplatesThenTextsInIdOrder) {
  Bytes image = stub_tools::LayOutImage(stub_tools::ReadResources(SmallRes(u"Go")));
  const Bytes expected = {
      0x90, 0x01, 8, 0, 9, 8, 7, 6, 5, 4, 3, 2,        // 400: 8 bytes
      0x91, 0x01, 5, 0, 1, 2, 3, 4, 5, 0, 0, 0,        // 401: 5 bytes and zeros to a multiple of 4
      0, 0, 0, 0,                                      // no more templates
      32, 0, 'H', 0, 'i', 0, 0, 0,                     // the empty text 34 is left out
      37, 0, 'G', 0, 'o', 0, 0, 0};
  EXPECT_EQ(expected, image);
}

TEST(StubResourceImage, RefusesWhatTheProgramCouldNotReadAsLoadStringA) {
  for (const std::u16string& text : {std::u16string(u"caf\u00e9"), std::u16string(u"a\0b", 3)})
    EXPECT_THROW(stub_tools::ReadResources(SmallRes(text)), Failure);
  Bytes named;
  AddResource(&named, 6, 3, StringBlock({{0, u"Hi"}}));
  size_t at = named.size();
  AddResource(&named, 5, 400, Bytes{1, 2, 3, 4});
  Put16(&named, at + 12, 'A');  // a name instead of 0xFFFF, id
  Put16(&named, at + 14, 0);
  EXPECT_THROW(stub_tools::ReadResources(named), Failure);
  Bytes cut = SmallRes(u"Go");
  cut.resize(cut.size() - 12);
  EXPECT_THROW(stub_tools::ReadResources(cut), Failure);
  Bytes textsOnly;
  AddResource(&textsOnly, 6, 3, StringBlock({{0, u"Hi"}}));
  EXPECT_THROW(stub_tools::ReadResources(textsOnly), Failure);
}

// A linked program as the linker lays it out: the PE headers at 0x80,
// 1,024 bytes of headers, a section of code and one of uninitialised data.
struct Program {
  Bytes bytes;
  size_t optional = 0x80 + 24;
};
Program Linked(uint16_t sections = 2, uint32_t checksum = 0x1234) {
  Program p;
  Bytes& b = p.bytes;
  b.assign(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(&b, 0x3C, 0x80);
  std::memcpy(&b[0x40], "DOS program", 11);
  Put32(&b, 0x80, 0x4550);
  Put16(&b, 0x84, 0x14C);
  Put16(&b, 0x86, sections);
  Put16(&b, 0x94, 224);
  Put16(&b, p.optional, 0x10B);
  Put32(&b, p.optional + 36, 0x200);  // file alignment
  Put32(&b, p.optional + 60, 0x400);  // size of headers
  Put32(&b, p.optional + 64, checksum);
  Put32(&b, p.optional + 92, 16);
  for (uint16_t i = 0; i < sections; ++i) {
    size_t s = p.optional + 224 + 40 * i;
    std::memcpy(&b[s], i == 1 ? ".bss" : ".text", 5);
    if (i != 1) {
      Put32(&b, s + 16, 0x200);                      // raw size
      Put32(&b, s + 20, 0x400 + 0x200 * (i ? i - 1 : 0));  // raw offset
    }
  }
  for (uint16_t i = 0; i < sections; ++i)
    if (i != 1)
      for (int k = 0; k < 0x200; ++k) b.push_back((uint8_t)(k * 7 + i));
  return p;
}

TEST(StubHeaders, MoveBehindTheMzHeaderAndTheSectionsFollow) {
  Program p = Linked();
  std::string what;
  Bytes out = stub_tools::CompactHeaders(p.bytes, &what);
  ASSERT_EQ(p.bytes.size() - 0x200, out.size()) << what;
  const size_t optional = 0x40 + 24;
  EXPECT_EQ(0x40u, Get32(out, 0x3C));
  EXPECT_EQ(Bytes(p.bytes.begin() + 0x80, p.bytes.begin() + p.optional + 60),
            Bytes(out.begin() + 0x40, out.begin() + optional + 60))
      << "the headers up to the size of headers unchanged";
  EXPECT_EQ(0x200u, Get32(out, optional + 60));
  EXPECT_EQ(0x200u, Get32(out, optional + 224 + 20)) << "the code moved down";
  EXPECT_EQ(0u, Get32(out, optional + 224 + 40 + 20)) << "uninitialised data stays without file room";
  EXPECT_EQ(Bytes(p.bytes.begin() + 0x400, p.bytes.end()), Bytes(out.begin() + 0x200, out.end()));
  EXPECT_NE(0x1234u, Get32(out, optional + 64)) << "a checksum is made again for the new bytes";
  // The DOS program: a two-paragraph header, code from 0x20 to print the
  // message behind it and exit, nothing past e_lfanew.
  EXPECT_EQ(2u, Get16(out, 8));
  EXPECT_EQ(0u, Get32(out, 0x14));
  EXPECT_EQ(std::string("Win32 only.\r\n$"), std::string(out.begin() + 0x2E, out.begin() + 0x3C));

  Program unsummed = Linked(2, 0);
  Bytes plain = stub_tools::CompactHeaders(unsummed.bytes, &what);
  EXPECT_EQ(0u, Get32(plain, optional + 64)) << "a program without a checksum gets none";
}

TEST(StubHeaders, LeavesOrRefusesWhatItCannotCompact) {
  std::string what;
  // Twelve sections fill 1,024 bytes from 0x40 as well: nothing to gain.
  Program full = Linked(12);
  EXPECT_EQ(full.bytes, stub_tools::CompactHeaders(full.bytes, &what));
  EXPECT_NE(std::string::npos, what.find("already")) << what;

  struct Case {
    const char* what;
    void (*spoil)(Program*);
  } cases[] = {
      {"a certificate table", [](Program* p) { Put32(&p->bytes, p->optional + 96 + 8 * 4 + 4, 16); }},
      {"a debug directory", [](Program* p) { Put32(&p->bytes, p->optional + 96 + 8 * 6 + 4, 28); }},
      {"a section inside the headers", [](Program* p) { Put32(&p->bytes, p->optional + 224 + 20, 0x300); }},
      {"a 64-bit image", [](Program* p) { Put16(&p->bytes, p->optional, 0x20B); }},
      {"no PE signature", [](Program* p) { p->bytes[0x81] = 'X'; }},
      {"no MZ", [](Program* p) { p->bytes[0] = 'Z'; }},
      {"a zero file alignment", [](Program* p) { Put32(&p->bytes, p->optional + 36, 0); }},
  };
  for (const Case& c : cases) {
    Program p = Linked();
    c.spoil(&p);
    EXPECT_THROW(stub_tools::CompactHeaders(p.bytes, &what), Failure) << c.what;
  }
}

// One section at 0x1000 as shell/setup.ld lays it out: a resource tree of
// two levels at its start (its data ends at 0x45), zeros to 8 bytes as
// windres pads, the first import descriptor at 0x4C whose address table
// lies in the image's at 0x1100; the import entry at the section's start, as
// the linker sets it, no resource entry.
Program WithResourcesBeforeImports() {
  Program p = Linked(1);
  Bytes& b = p.bytes;
  const size_t header = p.optional + 224, raw = 0x400;
  Put32(&b, header + 8, 0x200);   // virtual size
  Put32(&b, header + 12, 0x1000);  // address
  std::fill(b.begin() + raw, b.begin() + raw + 0x200, 0);
  Put16(&b, raw + 14, 1);                  // the root: one id entry
  Put32(&b, raw + 16, 3);                  // RT_BITMAP
  Put32(&b, raw + 20, 0x80000018);         // a directory at 0x18
  Put16(&b, raw + 0x18 + 14, 1);
  Put32(&b, raw + 0x18 + 16, 1);
  Put32(&b, raw + 0x18 + 20, 0x30);        // a data entry at 0x30
  Put32(&b, raw + 0x30, 0x1040);           // five bytes at 0x40
  Put32(&b, raw + 0x34, 5);
  std::memcpy(&b[raw + 0x40], "image", 5);
  Put32(&b, raw + 0x4C + 12, 0x1180);      // the library's name
  Put32(&b, raw + 0x4C + 16, 0x1100);      // its address table
  Put32(&b, p.optional + 96 + 8 * 1, 0x1000);
  Put32(&b, p.optional + 96 + 8 * 1 + 4, 0x200);
  Put32(&b, p.optional + 96 + 8 * 12, 0x1100);
  Put32(&b, p.optional + 96 + 8 * 12 + 4, 8);
  return p;
}

TEST(StubResources, TableEntriesForTheTreeAndTheImportsBehindIt) {
  Program p = WithResourcesBeforeImports();
  std::string what;
  Bytes out = stub_tools::PlaceResources(p.bytes, &what);
  ASSERT_EQ(p.bytes.size(), out.size()) << what;
  const size_t directories = p.optional + 96;
  EXPECT_EQ(0x1000u, Get32(out, directories + 8 * 2));
  EXPECT_EQ(0x45u, Get32(out, directories + 8 * 2 + 4)) << "the tree, to the end of its data";
  EXPECT_EQ(0x104Cu, Get32(out, directories + 8 * 1)) << "the imports behind the padding";
  EXPECT_EQ(0x200u - 0x4C, Get32(out, directories + 8 * 1 + 4));
  EXPECT_NE(0x1234u, Get32(out, p.optional + 64)) << "a checksum is made again";
  EXPECT_EQ(Bytes(p.bytes.begin() + 0x400, p.bytes.end()), Bytes(out.begin() + 0x400, out.end()))
      << "the sections unchanged";

  // Resources in a section of their own: nothing to do.
  Program own = WithResourcesBeforeImports();
  Put32(&own.bytes, directories + 8 * 2, 0x3000);
  Put32(&own.bytes, directories + 8 * 2 + 4, 16);
  EXPECT_EQ(own.bytes, stub_tools::PlaceResources(own.bytes, &what));
}

TEST(StubResources, RefusesWhatItCannotPlace) {
  struct Case {
    const char* what;
    void (*spoil)(Program*);
  } cases[] = {
      {"data outside the section", [](Program* p) { Put32(&p->bytes, 0x400 + 0x30, 0x1400); }},
      {"a directory beyond the section", [](Program* p) { Put32(&p->bytes, 0x400 + 20, 0x800001F8); }},
      {"a tree that loops", [](Program* p) { Put32(&p->bytes, 0x400 + 0x18 + 20, 0x80000000); }},
      {"no descriptor behind the tree", [](Program* p) { Put32(&p->bytes, 0x400 + 0x4C + 16, 0x1200); }},
      {"an import entry at no section's start", [](Program* p) { Put32(&p->bytes, p->optional + 96 + 8, 0x1010); }},
      {"a 64-bit image", [](Program* p) { Put16(&p->bytes, p->optional, 0x20B); }},
  };
  for (const Case& c : cases) {
    Program p = WithResourcesBeforeImports();
    c.spoil(&p);
    std::string what;
    EXPECT_THROW(stub_tools::PlaceResources(p.bytes, &what), Failure) << c.what;
  }
}

// Four sections as the linker lays out setup.exe: code, uninitialised data,
// data at 0x3000 (0x150 bytes of its 0x200 in the file) and the relocations
// at 0x4000, 0x20 bytes, last in the file.
Program WithRelocationsLast() {
  Program p = Linked(4);
  Bytes& b = p.bytes;
  const size_t data = p.optional + 224 + 40 * 2, relocations = data + 40;
  Put32(&b, p.optional + 8, 0x600);    // size of initialised data
  Put32(&b, p.optional + 32, 0x1000);  // section alignment
  Put32(&b, p.optional + 56, 0x5000);  // size of the image
  Put32(&b, data + 8, 0x150);
  Put32(&b, data + 12, 0x3000);
  Put32(&b, data + 36, 0xC0000040);
  std::memcpy(&b[relocations], ".reloc", 6);
  Put32(&b, relocations + 8, 0x20);
  Put32(&b, relocations + 12, 0x4000);
  Put32(&b, relocations + 36, 0x42000040);
  Put32(&b, p.optional + 96 + 8 * 5, 0x4000);
  Put32(&b, p.optional + 96 + 8 * 5 + 4, 0x20);
  return p;
}

TEST(StubRelocations, MoveBehindTheDataAndTheirSectionGoes) {
  Program p = WithRelocationsLast();
  std::string what;
  Bytes out = stub_tools::MergeRelocations(p.bytes, &what);
  ASSERT_EQ(0x800u, out.size()) << what;
  const size_t data = p.optional + 224 + 40 * 2;
  EXPECT_EQ(3u, Get16(out, 0x86));
  EXPECT_EQ(Bytes(40, 0), Bytes(out.begin() + data + 40, out.begin() + data + 80)) << "no fourth section header";
  EXPECT_EQ(0x3150u, Get32(out, p.optional + 96 + 8 * 5)) << "the relocations behind the data";
  EXPECT_EQ(0x20u, Get32(out, p.optional + 96 + 8 * 5 + 4));
  EXPECT_EQ(0x170u, Get32(out, data + 8));
  EXPECT_EQ(0x200u, Get32(out, data + 16)) << "still one file unit";
  EXPECT_EQ(0x600u, Get32(out, data + 20));
  EXPECT_EQ(0x4000u, Get32(out, p.optional + 56)) << "the image ends with the data's page";
  EXPECT_EQ(0x400u, Get32(out, p.optional + 8));
  EXPECT_EQ(Bytes(p.bytes.begin() + 0x600, p.bytes.begin() + 0x750), Bytes(out.begin() + 0x600, out.begin() + 0x750));
  EXPECT_EQ(Bytes(p.bytes.begin() + 0x800, p.bytes.begin() + 0x820), Bytes(out.begin() + 0x750, out.begin() + 0x770));
  EXPECT_EQ(Bytes(0x90, 0), Bytes(out.begin() + 0x770, out.end())) << "the data's padding is zeros";
  EXPECT_EQ(Bytes(p.bytes.begin() + 0x400, p.bytes.begin() + 0x600), Bytes(out.begin() + 0x400, out.begin() + 0x600))
      << "the code unchanged";
  EXPECT_NE(0x1234u, Get32(out, p.optional + 64)) << "a checksum is made again";

  // More relocations than the data's last file unit holds: the data grows by one.
  Program large = WithRelocationsLast();
  Put32(&large.bytes, data + 8, 0x1F1);
  Bytes grown = stub_tools::MergeRelocations(large.bytes, &what);
  ASSERT_EQ(0xA00u, grown.size()) << what;
  EXPECT_EQ(0x31F4u, Get32(grown, large.optional + 96 + 8 * 5)) << "4-byte aligned";
  EXPECT_EQ(0x400u, Get32(grown, data + 16));
  EXPECT_EQ(Bytes(large.bytes.begin() + 0x800, large.bytes.begin() + 0x820),
            Bytes(grown.begin() + 0x7F4, grown.begin() + 0x814));

  // No relocations: nothing to do.
  Program none = WithRelocationsLast();
  Put32(&none.bytes, none.optional + 96 + 8 * 5, 0);
  Put32(&none.bytes, none.optional + 96 + 8 * 5 + 4, 0);
  EXPECT_EQ(none.bytes, stub_tools::MergeRelocations(none.bytes, &what));
}

TEST(StubRelocations, RefusesWhatItCannotMerge) {
  struct Case {
    const char* what;
    void (*spoil)(Program*);
  } cases[] = {
      {"a certificate table", [](Program* p) { Put32(&p->bytes, p->optional + 96 + 8 * 4 + 4, 16); }},
      {"a debug directory", [](Program* p) { Put32(&p->bytes, p->optional + 96 + 8 * 6 + 4, 28); }},
      {"more in the section than the table", [](Program* p) { Put32(&p->bytes, p->optional + 224 + 40 * 3 + 8, 0x30); }},
      {"file bytes behind it", [](Program* p) { p->bytes.push_back(1); }},
      {"uninitialised data before it", [](Program* p) { Put32(&p->bytes, p->optional + 224 + 40 * 2 + 36, 0xC0000080); }},
      {"a 64-bit image", [](Program* p) { Put16(&p->bytes, p->optional, 0x20B); }},
      {"no PE signature", [](Program* p) { p->bytes[0x81] = 'X'; }},
  };
  for (const Case& c : cases) {
    Program p = WithRelocationsLast();
    c.spoil(&p);
    std::string what;
    EXPECT_THROW(stub_tools::MergeRelocations(p.bytes, &what), Failure) << c.what;
  }
}

}  // namespace
