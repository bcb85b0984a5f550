// Seed inputs for the fuzz targets.
//   fuzz_seedgen builtin DIR        hand-made inputs and small streams made by
//                                   the packer (the committed fuzz/seeds/)
//   fuzz_seedgen demo SETUP DIR     the directory and the smaller streams cut
//                                   out of a built setup file
// Each writes DIR/decoder/, DIR/directory/ and DIR/verify/; builtin also
// DIR/rewrite/.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "archive/directory.h"
#include "archive/locator.h"
#include "common/bytes.h"
#include "block_encoder.h"
#include "deflate_parser.h"
#include "product_codec.h"
#include "setup_file.h"
#include "setup_layout.h"
#include "stream_packer.h"
#include "tool_error.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Makes only the last level of dir, so the callers create its parent first. The mkdir result is
// ignored because the directory may already exist; if it could not be made, fopen fails and the
// error is raised there.
void Write(const std::string& dir, const std::string& name, const Bytes& data) {
  mkdir(dir.c_str(), 0777);
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  // fclose is part of the test because buffered bytes may reach the file only then. Empty data
  // passes, as fwrite returns 0 for it.
  if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0)
    throw std::runtime_error("cannot write " + path);
}

// Readable, repetitive filler that compresses well. The same n and seed give the same bytes, so
// changing the word list or the generator changes each seed built from it.
Bytes Text(size_t n, unsigned seed) {
  static const char* words[] = {"setup ", "plug-in ", "browser ", "directory ", "the ", "of ", "install ",
                                "runtime ", "module ", "version ", "\r\n", "window ", "file "};
  Bytes out;
  unsigned x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    // The low bits of this generator have short periods (bit 0 merely alternates), so the word is
    // picked with bits 16 and up.
    const char* w = words[(x >> 16) % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + strlen(w));
  }
  // The loop adds whole words and may overshoot; the cut to n can fall inside a word.
  out.resize(n);
  return out;
}

Bytes Noise(size_t n, unsigned seed) {
  Bytes out(n);
  unsigned x = seed;
  for (uint8_t& b : out) {
    x = x * 1664525u + 1013904223u;
    // Keeps the top byte, the part of the state with the longest period, so that the data offers a
    // compressor few matches.
    b = (uint8_t)(x >> 24);
  }
  return out;
}

Bytes RawDeflate(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  // The bound is the worst case for this size, so the compressor cannot run out of room; the
  // buffer is then cut to the length it reports.
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

Bytes Pack(const Bytes& data, int level) { return setuppack::PackStream(data.data(), data.size(), level).bytes; }

// A stream of several kinds of block: stored, then a block coded from
// literals and a long overlapping match, then stored again as the last.
Bytes MixedBlocks() {
  using setuppack::Token;
  setuppack::BitWriter out;
  Bytes first = Text(300, 7);
  setuppack::PutStoredBlocks(out, first.data(), first.size(), false);
  std::vector<Token> tokens;
  Bytes produced;
  for (char c : std::string("abcdefgh")) {
    tokens.push_back(Token{0, (uint16_t)(uint8_t)c});
    produced.push_back((uint8_t)c);
  }
  // Length 258 at distance 3, the longest match a code can express. After "abcdefgh" it repeats
  // "fgh" 86 times, and the loop below looks back from the current end at each step, so it reads
  // bytes it has just added.
  tokens.push_back(Token{258, 3});
  for (int i = 0; i < 258; ++i) produced.push_back(produced[produced.size() - 3]);
  tokens.push_back(Token{40, 200});  // reaches back into the stored block's bytes
  Bytes history = first;
  history.insert(history.end(), produced.begin(), produced.end());
  for (int i = 0; i < 40; ++i) {
    uint8_t b = history[history.size() - 200];
    history.push_back(b);
    produced.push_back(b);
  }
  // The tokens and the bytes must describe the same output, here 8 + 258 + 40 = 306 bytes, so a
  // change to one token needs the same change in the loops above.
  setuppack::EncodePackedBlock(out, tokens, produced.data(), produced.size(), false);
  Bytes last = Noise(50, 3);
  // Only this call passes true: a decoder stops after the block marked as last and would ignore
  // anything behind it.
  setuppack::PutStoredBlocks(out, last.data(), last.size(), true);
  return out.Take();
}

// Puts the record count in front of the directory block, low byte first: 3 becomes 03 00. The
// count is not checked against the block.
Bytes WithCount(uint16_t count, const Bytes& block) {
  Bytes out{(uint8_t)count, (uint8_t)(count >> 8)};
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

Bytes Records(const std::vector<std::pair<uint16_t, std::string>>& entries, size_t padding) {
  Bytes block;
  DWORD offset = 0x1000;
  for (const auto& e : entries) {
    size_t at = block.size();
    // Grows the block before the record is written in place. Resizing may move the buffer, so the
    // position is kept as an index and the pointer is taken afterwards.
    block.resize(at + RecordSizeFor(e.first, (DWORD)e.second.size()));
    WriteDirectoryRecord(block.data() + at, e.first, 3, e.second.c_str(), 0x00010004, 0x00010026, offset, 100);
    // Steps by the same 100 that is passed to the record, so the entries lie end to end: 0x1000,
    // 0x1064, 0x10C8.
    offset += 100;
  }
  block.resize(block.size() + padding, 0);
  return block;
}

// A small stand-in stub: no program, but a locator where the packer expects
// one, which is all that reading and verifying a setup file look at.
Bytes TinyStub() {
  Bytes stub(256, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  const uint8_t marker[] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
  memcpy(stub.data() + 96, marker, sizeof marker);
  return stub;
}

// Builds a whole setup file in memory: image, directory, then the packed streams.
Bytes TinySetup(const std::vector<std::pair<uint16_t, Bytes>>& contents, uint32_t padding) {
  Bytes stub = TinyStub();
  size_t marker = setuppack::FindStubLocator(stub);
  setuppack::LayoutHeader header;
  header.versionMS = 0x00010004;
  header.versionLS = 0x00010026;
  header.languageId = 0x409;
  header.padding = padding;
  std::vector<setuppack::LayoutEntry> entries;
  int i = 0;
  for (const auto& c : contents) {
    setuppack::LayoutEntry e;
    // The counter advances only when a module name is taken, so the modules are numbered from 0
    // without gaps wherever a support entry stands.
    e.name = c.first & RF_SUPPORT ? "logo.bmp" : "module" + std::to_string(i++) + ".dll";
    e.flags = c.first;
    // Taken from the unpacked contents, not from the packed stream made below.
    e.sizeKB = setuppack::SizeInKB(c.second.size());
    e.versionMS = 0x00020000;
    e.versionLS = 0x00000001;
    e.packed = Pack(c.second, 6);
    entries.push_back(e);
  }
  setuppack::SetupImage image = setuppack::ComposeSetup(stub, marker, header, entries);
  Bytes out = image.image;
  out.insert(out.end(), image.directory.begin(), image.directory.end());
  // Same order as the entries given to ComposeSetup, because a reader finds each stream by the
  // offset in its record.
  for (const auto& e : entries) out.insert(out.end(), e.packed.begin(), e.packed.end());
  return out;
}

// The same file as a packer before the integrity values wrote it: every
// record 8 bytes shorter, the block gone, DirectorySize and the offsets as
// they were.
Bytes WithoutValues(Bytes file) {
  size_t marker = 96;  // TinyStub's
  uint32_t directory = ReadU32(&file[marker + HDR_DIRECTORY_OFFSET]);
  uint32_t size = ReadU32(&file[marker + HDR_DIRECTORY_SIZE]);
  uint16_t count = ReadU16(&file[marker + HDR_ENTRY_COUNT]);
  Bytes records;
  for (uint32_t at = directory, i = 0; i < count; ++i) {
    uint16_t length = ReadU16(&file[at]);
    size_t start = records.size();
    records.insert(records.end(), file.begin() + at, file.begin() + at + length - 8);
    WriteU16(&records[start], (uint16_t)(length - 8));
    at += length;
  }
  records.resize(size, 0);
  std::copy(records.begin(), records.end(), file.begin() + directory);
  return file;
}

// A completed uninstaller: a stand-in image with its locator at 96, the
// directory appended behind it, and a trailer with texts (none: no trailer).
Bytes Uninstaller(const Bytes& directory, uint16_t count, const std::vector<std::string>& texts, bool trailer) {
  Bytes image = TinyStub();
  const size_t marker = 96;
  image[marker + 6] = (uint8_t)count;
  image[marker + 7] = (uint8_t)(count >> 8);
  const uint32_t offset = (uint32_t)image.size(), size = (uint32_t)directory.size();
  for (int i = 0; i < 4; ++i) {
    image[marker + 8 + i] = (uint8_t)(offset >> (8 * i));
    image[marker + 12 + i] = (uint8_t)(size >> (8 * i));
  }
  image.insert(image.end(), directory.begin(), directory.end());
  if (!trailer) return image;
  Bytes body;
  for (const std::string& t : texts) body.insert(body.end(), t.c_str(), t.c_str() + t.size() + 1);
  const uint32_t n = (uint32_t)body.size();
  image.insert(image.end(), {'N', 'P', 'U', 'R', (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)});
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

void Builtin(const std::string& dir) {
  mkdir(dir.c_str(), 0777);
  const std::string dec = dir + "/decoder", ent = dir + "/directory", ver = dir + "/verify",
                    raw = dir + "/rewrite", rec = dir + "/record";
  // The worked examples of the format: fixed abc, stored abc, a match, an empty stored block.
  Write(dec, "fixed-abc", {0x9D, 0x98, 0x94, 0x0C, 0x00});
  Write(dec, "stored-abc", {0x0F, 0x03, 0x00, 0x61, 0x62, 0x63});
  Write(dec, "fixed-abcabcabc", {0x9D, 0x98, 0x94, 0x0C, 0x41, 0x00});
  Write(dec, "stored-empty", {0x0F, 0x00, 0x00});
  Write(dec, "dynamic-text", Pack(Text(2000, 1), 12));
  Write(dec, "dynamic-binary", Pack(Noise(600, 2), 12));
  Write(dec, "level1-text", Pack(Text(1500, 5), 1));
  Bytes phrase = Text(700, 9), wrap;
  while (wrap.size() < 70000) wrap.insert(wrap.end(), phrase.begin(), phrase.end());
  Write(dec, "window-wrap", Pack(wrap, 12));  // fills the 32 KB window twice
  Write(dec, "mixed-blocks", MixedBlocks());

  Write(ent, "logo-record", WithCount(1, {0x1C, 0x00, 0x01, 0x00, 0x46, 0x00, 0x6C, 0x6F, 0x67, 0x6F, 0x2E, 0x62, 0x6D,
                                          0x70, 0x00, 0x00, 0x01, 0x00, 0xA6, 0x33, 0x07, 0x00, 0x05, 0xC7, 0x00, 0x00,
                                          0x00, 0x00}));
  Write(ent, "three-records",
        WithCount(3, Records({{0x0016, "kdrs32.dll"}, {0x0010, "npkdr32.dll"}, {0x0001, "logo.bmp"}}, 200)));
  Write(ent, "shared-unversioned", WithCount(2, Records({{0x0002, "a.dll"}, {0x0000, "sub\\readme.txt"}}, 8)));
  Write(ent, "no-records", WithCount(0, Bytes(16, 0)));

  // Raw Deflate (RFC 1951) for the rewriter: fixed abc, stored abc, an
  // empty fixed block before a stored one, and libdeflate's output.
  Write(raw, "fixed-abc", {0x4B, 0x4C, 0x4A, 0x06, 0x00});
  Write(raw, "stored-abc", {0x01, 0x03, 0x00, 0xFC, 0xFF, 0x61, 0x62, 0x63});
  Write(raw, "empty-fixed-then-stored", {0x02, 0x04, 0x03, 0x00, 0xFC, 0xFF, 0x61, 0x62, 0x63});
  Write(raw, "libdeflate1-text", RawDeflate(Text(1500, 5), 1));
  Write(raw, "libdeflate12-text", RawDeflate(Text(2000, 1), 12));
  Write(raw, "libdeflate12-binary", RawDeflate(Noise(400, 2), 12));
  Write(raw, "libdeflate6-wrap", RawDeflate(wrap, 6));

  // With the integrity values (every build since they exist), and the same
  // files as builds before them.
  Bytes one = TinySetup({{0x0000, Text(900, 3)}}, 16);
  Bytes three = TinySetup({{0x0016, Noise(300, 4)}, {0x0010, Text(1200, 8)}, {0x0001, Text(200, 6)}}, 200);
  Write(ver, "one-entry", one);
  Write(ver, "three-entries", three);
  Write(ver, "one-entry-before-values", WithoutValues(one));
  Write(ver, "three-entries-before-values", WithoutValues(three));
  Write(ver, "no-entries-least-padding", TinySetup({}, 12));

  // Completed uninstallers: without a trailer, with an empty one, and with
  // every kind of text, some of the wrong form.
  const Bytes installed = Records({{0x2016, "kdrs32.dll"}, {0x2010, "npkdr32.dll"}, {0x2010, "sub\\mod02.dll"}}, 0);
  Write(rec, "no-trailer", Uninstaller(installed, 3, {}, false));
  Write(rec, "empty-trailer", Uninstaller(installed, 3, {}, true));
  Write(rec, "every-kind", Uninstaller(installed, 3,
                                       {"Nold\\a.dll", "PC:\\Nav\\Plugins", "SC:\\Nav\\Plugins\\npkdr32.dll",
                                        "SC:\\windows\\system32\\kdrs32.dll", "DC:\\Tovan", "DC:\\Tovan\\Zephyron",
                                        "N..\\up.dll", "Drelative", "X?", ""},
                                       true));
}

void FromSetup(const std::string& setup, const std::string& dir) {
  mkdir(dir.c_str(), 0777);
  setuppack::SetupFile f = setuppack::ReadSetupFile(setup);
  // The count comes from the header and not from the records read, whose number may differ when
  // the directory is not sound.
  if (!f.directory.empty()) Write(dir + "/directory", "demo-directory", WithCount(f.header.entryCount, f.directory));
  FILE* in = fopen(setup.c_str(), "rb");
  if (!in) throw std::runtime_error("cannot open " + setup);
  int kept = 0;
  // Skips empty or large streams and those reaching past the end of the file. The sum is made in
  // 64 bits so that a large offset cannot wrap round and pass.
  for (const setuppack::SetupRecord& r : f.records) {
    // Small streams only: the fuzzer's inputs stay short and fast.
    if (r.packedSize == 0 || r.packedSize > 16384 || (uint64_t)r.dataOffset + r.packedSize > f.size) continue;
    Bytes stream(r.packedSize);
    // Seeks for each stream, as skipped records leave gaps. A failed read drops this record only.
    if (fseek(in, (long)r.dataOffset, SEEK_SET) != 0 || fread(stream.data(), 1, stream.size(), in) != stream.size())
      continue;
    std::string name = r.name;
    // A name may hold a path: sub\readme.txt becomes sub_readme.txt and stays inside decoder/.
    // Names that become equal overwrite each other, yet both are counted.
    for (char& c : name)
      if (c == '\\' || c == '/') c = '_';
    Write(dir + "/decoder", "demo-" + name, stream);
    ++kept;
  }
  fclose(in);
  fprintf(stderr, "fuzz_seedgen: %d streams and the directory of %s\n", kept, setup.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    setuppack::InitProductState();
    if (argc == 3 && !strcmp(argv[1], "builtin")) {
      Builtin(argv[2]);
      return 0;
    }
    if (argc == 4 && !strcmp(argv[1], "demo")) {
      FromSetup(argv[2], argv[3]);
      return 0;
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "fuzz_seedgen: %s\n", e.what());
    return 1;
  }
  // Reached when neither mode matches its argument count. 64 lets a script tell wrong usage from a
  // failed run, which returns 1.
  fprintf(stderr, "usage: fuzz_seedgen builtin DIR | fuzz_seedgen demo SETUP DIR\n");
  return 64;
}
