/*
 * Packs a file into a bare packed stream and unpacks one again, without a setup file around it.
 * Both commands write through an OutputFile and commit it as the last step, after the work has
 * succeeded.
 */
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "file_io.h"
#include "product_codec.h"
#include "progress.h"
#include "stream_packer.h"
#include "tool_error.h"

namespace setuppack {

int RunPackStream(const Args& args) {
  Arguments a = ParseArguments(args, {"--level"}, {}, 2, 2);
  int level = LevelOption(a);
  const std::string& in = a.positional[0];
  const std::string& outPath = a.positional[1];
  std::vector<uint8_t> data = ReadWholeFile(in);
  PackedStream packed;
  {
    Progress progress("packing", data.size());
    progress.Update(0, in);
    // The packer sees only bytes, so the input's name is added here while the exit code is kept.
    try {
      packed = PackStream(data.data(), data.size(), level);
    } catch (const ToolError& e) {
      throw ToolError(e.code(), in + ": " + e.what());
    }
  }
  OutputFile out(outPath);
  out.Write(packed.bytes);
  out.Commit();
  return EXIT_OK;
}

int RunUnpackStream(const Args& args) {
  Arguments a = ParseArguments(args, {}, {}, 2, 2);
  const std::string& in = a.positional[0];
  const std::string& outPath = a.positional[1];
  std::vector<uint8_t> packed = ReadWholeFile(in);  // for its size, and to fail early on a bad path
  OutputFile out(outPath);
  SetProductPaths(in, outPath);
  DecodeReport report = DecodeFileRange(in, 0, (uint32_t)packed.size(), out.fd());
  if (report.result != 0) {
    Complain(in + ": " + DecodeResultText(report.result) + "; " + outPath + " not written");
    // The decoder's result becomes the exit status; a negative one is replaced by 4.
    return report.result < 0 ? 4 : report.result;
  }
  if (report.flushFailed) throw ToolError(EXIT_IO, outPath + ": write error");
  // Bytes after the stream only draw a warning, and the output is still committed.
  if (report.inputLeft) Complain(in + ": warning: " + std::to_string(report.inputLeft) + " bytes follow the end of the stream");
  out.Commit();
  return EXIT_OK;
}

}  // namespace setuppack
