#include "block_rules.h"

#include "deflate_tables.h"
#include "huffman.h"

namespace setuppack {

std::string PackedDecoderObjection(const RawBlock& block) {
  // Stored blocks differ only in layout, and the fixed codes are the same in
  // both formats; the parser has already refused symbols 286/287 and
  // distances 30/31, which both formats reject.
  if (block.type != RawBlock::DYNAMIC) return "";
  if (block.litLenCount > MAX_LITLEN_CODES) return "more than 286 literal/length codes";
  if (block.distanceCount > MAX_DISTANCE_CODES) return "more than 30 distance codes";
  // The table builder accepts a complete set and a single code of length 1;
  // it reports every other set with free code space as incomplete, which the
  // decoder rejects for all three codes. An empty literal/length or
  // code-length set is refused too.
  auto usable = [](CodeSetShape s) { return s == CodeSetShape::Complete || s == CodeSetShape::SingleShort; };
  CodeSetShape cl = ClassifyCodeSet(block.codeLengthLengths, CODE_LENGTH_SYMBOLS);
  if (!usable(cl)) return std::string("code-length code set is ") + CodeSetShapeName(cl);
  CodeSetShape ll = ClassifyCodeSet(block.lengths.data(), block.litLenCount);
  if (!usable(ll)) return std::string("literal/length code set is ") + CodeSetShapeName(ll);
  CodeSetShape d = ClassifyCodeSet(block.lengths.data() + block.litLenCount, block.distanceCount);
  if (d == CodeSetShape::Empty) {
    if (block.hasMatch) return "a match in a block without distance codes";
  } else if (!usable(d)) {
    return std::string("distance code set is ") + CodeSetShapeName(d);
  }
  return "";
}

std::string DescribeDynamicShape(const RawBlock& block) {
  CodeSetShape ll = ClassifyCodeSet(block.lengths.data(), block.litLenCount);
  CodeSetShape cl = ClassifyCodeSet(block.codeLengthLengths, CODE_LENGTH_SYMBOLS);
  CodeSetShape d = ClassifyCodeSet(block.lengths.data() + block.litLenCount, block.distanceCount);
  std::string s = "dynamic: literal/length " + std::string(CodeSetShapeName(ll)) + ", code-length " +
                  CodeSetShapeName(cl) + ", distance " + CodeSetShapeName(d);
  if (d == CodeSetShape::Empty) s += " (" + std::to_string(block.distanceCount) + " zero lengths sent)";
  if (!block.hasMatch) s += ", no matches";
  return s;
}

}  // namespace setuppack
