// One file's bytes to one packed stream: libdeflate compresses, the rewriter
// translates, and the product's decoder must give the bytes back exactly
// before the stream is handed out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_rewriter.h"

namespace setuppack {

enum { MIN_LEVEL = 1, MAX_LEVEL = 12, DEFAULT_LEVEL = 12 };

struct PackedStream {
  std::vector<uint8_t> bytes;
  size_t rawDeflateSize = 0;  // libdeflate's own output, for comparison
  RewriteStats stats;
};

// Throws ToolError(EXIT_INTERNAL) when compression fails or the self-check
// finds the decoded stream different from data.
PackedStream PackStream(const uint8_t* data, size_t size, int level);

// The check on its own: the product's decoder must turn packed into exactly
// data, taking every byte of packed. Empty on success, else what went wrong.
std::string CheckPackedStream(const std::vector<uint8_t>& packed, const uint8_t* data, size_t size);

}  // namespace setuppack
