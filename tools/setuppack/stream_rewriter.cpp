/*
 * Translates a parsed raw Deflate stream block by block into one bit stream.
 * PackedDecoderObjection decides the path: a block without objection is copied under a new header,
 * and one with an objection is encoded anew from its tokens and original bytes. Both paths append
 * to the same BitWriter and pass on the block's last flag, so block order and the end of the
 * stream are preserved.
 */
#include "stream_rewriter.h"

#include <algorithm>

#include "bit_stream.h"
#include "block_encoder.h"
#include "block_rules.h"
#include "deflate_parser.h"
#include "deflate_tables.h"

namespace setuppack {

namespace {

void CopyDynamicBlock(BitWriter& out, const RawBlock& b, const uint8_t* raw) {
  PutPackedHeader(out, PACKED_DYNAMIC, b.last);
  // The counts are sent less their minimum: 286 literal/length codes are stored as 29, and 30
  // distance codes also as 29.
  out.Put(b.litLenCount - 257, 5);
  out.Put(b.distanceCount - 1, 5);
  // Trailing zero lengths in the new order need not be sent; four are the least.
  unsigned count = 4;
  // Ends as the position of the last nonzero length plus one. If that is position 9, count is 10,
  // the field holds 6 and ten 3-bit lengths follow.
  for (unsigned i = 0; i < CODE_LENGTH_SYMBOLS; ++i)
    if (b.codeLengthLengths[kPackedCodeLengthOrder[i]]) count = std::max(count, i + 1);
  out.Put(count - 4, 4);
  for (unsigned i = 0; i < count; ++i) out.Put(b.codeLengthLengths[kPackedCodeLengthOrder[i]], 3);
  // The coded lengths and the coded data follow each other in both formats.
  out.CopyBits(raw, b.sequenceStartBit, b.dataEndBit);
}

}  // namespace

std::vector<uint8_t> RewriteDeflateAsPacked(const uint8_t* raw, size_t rawSize, const uint8_t* original,
                                            size_t originalSize, RewriteStats* stats) {
  RewriteStats local;
  RewriteStats& s = stats ? *stats : local;
  std::vector<RawBlock> blocks = ParseRawDeflate(raw, rawSize);
  const RawBlock& final = blocks.back();
  // Where the final block's output ends is the size of the whole decoded stream.
  if (final.outputStart + final.outputLength != originalSize)
    throw DeflateFormatError("the raw Deflate stream decodes to " +
                             std::to_string(final.outputStart + final.outputLength) + " bytes instead of " +
                             std::to_string(originalSize));

  BitWriter out;
  for (const RawBlock& b : blocks) {
    std::string objection = PackedDecoderObjection(b);
    if (!objection.empty()) {
      // outputStart picks this block's part of original, which is valid because the total size was
      // checked above.
      EncodePackedBlock(out, b.tokens, original + b.outputStart, b.outputLength, b.last);
      ++s.reencodedBlocks;
      ++s.reencodeReasons[objection];
      continue;
    }
    switch (b.type) {
      case RawBlock::STORED:
        PutStoredBlocks(out, raw + b.storedOffset, b.storedLength, b.last);
        ++s.storedBlocks;
        break;
      case RawBlock::FIXED:
        PutPackedHeader(out, PACKED_FIXED, b.last);
        out.CopyBits(raw, b.dataStartBit, b.dataEndBit);
        ++s.fixedBlocks;
        break;
      case RawBlock::DYNAMIC:
        CopyDynamicBlock(out, b, raw);
        ++s.dynamicBlocks;
        ++s.shapes[DescribeDynamicShape(b)];
        break;
    }
  }
  return out.Take();
}

}  // namespace setuppack
