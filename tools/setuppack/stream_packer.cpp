/*
 * Compresses one buffer with libdeflate, rewrites the result as a packed stream and decodes that
 * again to compare it with the input. A stream leaves PackStream only after CheckPackedStream
 * returns an empty string; a failure on the way becomes a ToolError. The innermost Progress, if
 * there is one, is told of the compressing and checking phases.
 */
#include "stream_packer.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

#include "deflate_parser.h"
#include "product_codec.h"
#include "progress.h"
#include "tool_error.h"

namespace setuppack {

std::string CheckPackedStream(const std::vector<uint8_t>& packed, const uint8_t* data, size_t size) {
  std::vector<uint8_t> decoded;
  DecodeReport report = DecodeInMemory(packed.data(), packed.size(), &decoded);
  if (report.result != 0) return DecodeResultText(report.result);
  if (report.flushFailed) return "the decoder's output could not be written";
  // Sizes are compared first because memcmp below reads size bytes from both buffers.
  if (decoded.size() != size)
    return "decodes to " + std::to_string(decoded.size()) + " bytes instead of " + std::to_string(size);
  // An empty source skips memcmp, as its pointers may be null. The search for the offset needs no
  // bound, since a difference is known to exist.
  if (size && memcmp(decoded.data(), data, size) != 0) {
    size_t at = 0;
    while (decoded[at] == data[at]) ++at;
    return "decoded bytes differ from the source at offset " + std::to_string(at);
  }
  // The last byte must hold part of the last block; a byte the decoder never
  // takes would make PackedSize longer than the stream.
  if (report.inputLeft) return std::to_string(report.inputLeft) + " bytes at the end are not part of the stream";
  return "";
}

PackedStream PackStream(const uint8_t* data, size_t size, int level) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  if (!compressor) throw ToolError(EXIT_INTERNAL, "libdeflate cannot make a compressor of level " + std::to_string(level));
  // libdeflate returns 0 when the output does not fit; with a buffer of the bound's size that
  // should not happen, so 0 is treated as an internal error.
  std::vector<uint8_t> raw(libdeflate_deflate_compress_bound(compressor.get(), size));
  if (Progress* p = Progress::Current()) p->Phase("compressing");
  size_t rawSize = libdeflate_deflate_compress(compressor.get(), data, size, raw.data(), raw.size());
  if (rawSize == 0) throw ToolError(EXIT_INTERNAL, "libdeflate failed to compress");

  PackedStream result;
  result.rawDeflateSize = rawSize;
  try {
    result.bytes = RewriteDeflateAsPacked(raw.data(), rawSize, data, size, &result.stats);
  } catch (const DeflateFormatError& e) {
    throw ToolError(EXIT_INTERNAL, std::string("internal error: libdeflate's output cannot be read: ") + e.what());
  }
  if (Progress* p = Progress::Current()) p->Phase("checking");
  std::string fault = CheckPackedStream(result.bytes, data, size);
  if (!fault.empty()) throw ToolError(EXIT_INTERNAL, "internal error: the packed stream fails its check: " + fault);
  return result;
}

}  // namespace setuppack
