// The packer's translation of raw Deflate into packed streams, checked
// against zlib: the input is any raw Deflate stream. When zlib inflates it
// completely (and it has no bytes after its last block), the packer's
// rewriter must accept it and the product's decoder must turn the rewritten
// stream into exactly zlib's output. Arbitrary Deflate streams reach what
// libdeflate never writes: odd code sets, stored blocks anywhere, fixed
// blocks after dynamic ones, matches into the first window.
#include <zlib.h>

#include <cstring>

#include "deflate_parser.h"
#include "fuzz_support.h"
#include "product_codec.h"
#include "stream_rewriter.h"

namespace {
const size_t kMaxOutput = 1 << 20;  // longer outputs are skipped: they only slow the run down

// The inflated bytes, or false when zlib does not take the stream whole.
bool Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) abort();
  static uint8_t* buffer = new uint8_t[kMaxOutput];  // once: filling a new one each run costs more than the run
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = (uInt)size;
  z.next_out = buffer;
  z.avail_out = (uInt)kMaxOutput;
  int r = inflate(&z, Z_FINISH);
  bool whole = r == Z_STREAM_END && z.avail_in == 0;
  if (whole) out->assign(buffer, buffer + z.total_out);
  inflateEnd(&z);
  return whole;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setuppack::InitProductState();
  hostfaults::SetMessageBoxResponder(fuzz::AnswerCancel);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> expected;
  if (!Inflate(data, size, &expected)) return 0;
  std::vector<uint8_t> packed;
  try {
    packed = setuppack::RewriteDeflateAsPacked(data, size, expected.data(), expected.size());
  } catch (const setuppack::DeflateFormatError& e) {
    fprintf(stderr, "fuzz_rewrite: zlib inflates the stream (%zu bytes), the rewriter refuses it: %s\n",
            expected.size(), e.what());
    abort();
  }
  std::vector<uint8_t> decoded;
  setuppack::DecodeReport report = setuppack::DecodeInMemory(packed.data(), packed.size(), &decoded);
  if (report.result != 0 || report.flushFailed || decoded != expected || report.inputLeft != 0) {
    fprintf(stderr,
            "fuzz_rewrite: the rewritten stream (%zu bytes) decodes with result %d to %zu bytes, zlib gave %zu%s; "
            "%llu bytes not taken\n",
            packed.size(), report.result, decoded.size(), expected.size(),
            decoded == expected ? "" : " (different bytes)", (unsigned long long)report.inputLeft);
    abort();
  }
  return 0;
}
