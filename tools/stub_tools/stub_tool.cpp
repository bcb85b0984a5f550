// Build steps of the setup program that need host code:
//   stub_tool pack-resources RES OUT
//     reads the dialog templates and the string table from a compiled
//     resource file (windres -O res), lays them out as the image that
//     archive/packed_resources.cpp reads, packs it with the product's stream
//     format (the packer checks it with the product's decoder) and writes a
//     C++ source file that defines the packed image.
//   stub_tool compact-headers EXE
//     moves the PE headers of a linked program up behind the 64-byte MZ
//     header, over the DOS program (which no Windows runs; a shorter one
//     takes its place inside the MZ header), so that they fit in one
//     file-alignment unit instead of two, and moves the sections down by what
//     that saves. Refuses a program whose directories hold file
//     offsets (a certificate table or a debug directory).
//   stub_tool place-resources EXE
//     points the resource table's directory entry at the resource tree that
//     the linker script put at the start of the imports' section, and the
//     import table's behind it: the linker finds resources only in a section
//     of their own, and one section fewer is up to 511 bytes less padding.
//   stub_tool merge-relocations EXE
//     moves the base relocations from the linker's last section of their own
//     to the end of the section before it and points their directory entry
//     there: again one section fewer to pad.
// Exit status 0, or 1 with a message on standard error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stream_packer.h"
#include "stub_images.h"

using namespace stub_tools;

namespace {

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path + ": cannot open");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    if (!out.flush()) throw Failure(temporary + ": cannot write");
  }
  std::error_code ignored;
  if (std::filesystem::exists(path))  // a program stays executable
    std::filesystem::permissions(temporary, std::filesystem::status(path).permissions(), ignored);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) throw Failure(path + ": cannot rename into place");
}

std::string SourceFile(const Bytes& packed, size_t unpackedSize, const std::string& from) {
  std::ostringstream s;
  s << "// Written by stub_tool pack-resources from " << from << "; not to be edited.\n"
    << "#include \"common/packed_resources.h\"\n\n"
    << "extern const UINT PackedResourcesSize = " << packed.size() << ";\n"
    << "extern const UINT UnpackedResourcesSize = " << unpackedSize << ";\n"
    << "extern const BYTE PackedResources[] = {";
  for (size_t i = 0; i < packed.size(); ++i) s << (i % 20 ? "" : "\n ") << ' ' << (unsigned)packed[i] << ',';
  s << "\n};\n";
  return s.str();
}

int PackResources(const std::string& resPath, const std::string& outPath) {
  Resources r = ReadResources(ReadFile(resPath));
  Bytes image = LayOutImage(r);
  setuppack::PackedStream packed = setuppack::PackStream(image.data(), image.size(), setuppack::MAX_LEVEL);
  WriteFile(outPath, SourceFile(packed.bytes, image.size(), resPath.substr(resPath.find_last_of('/') + 1)));
  std::printf("stub_tool: %zu dialogs, %zu texts: %zu bytes packed to %zu\n", r.dialogs.size(), r.texts.size(),
              image.size(), packed.bytes.size());
  return 0;
}

int RewriteInPlace(const std::string& path, Bytes (*step)(const Bytes&, std::string*)) {
  std::string what;
  Bytes out;
  try {
    out = step(ReadFile(path), &what);
  } catch (const Failure& e) {
    throw Failure(path + ": " + e.what());
  }
  WriteFile(path, std::string(out.begin(), out.end()));
  std::printf("stub_tool: %s: %s\n", path.c_str(), what.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "pack-resources") return PackResources(args[1], args[2]);
    if (args.size() == 2 && args[0] == "compact-headers") return RewriteInPlace(args[1], CompactHeaders);
    if (args.size() == 2 && args[0] == "place-resources") return RewriteInPlace(args[1], PlaceResources);
    if (args.size() == 2 && args[0] == "merge-relocations") return RewriteInPlace(args[1], MergeRelocations);
    std::fprintf(stderr,
                 "usage: stub_tool pack-resources RES OUT | compact-headers EXE | place-resources EXE"
                 " | merge-relocations EXE\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stub_tool: %s\n", e.what());
    return 1;
  }
}
