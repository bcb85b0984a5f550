// Which Deflate blocks the product's decoder takes as they are, once the
// block header, the stored-block layout and the code-length order have been
// translated.
#pragma once
#include <string>

#include "deflate_parser.h"

namespace setuppack {

// Empty when the block can be copied; otherwise the reason the product's
// decoder would reject it (the block must then be encoded anew).
std::string PackedDecoderObjection(const RawBlock& block);

// A short description of a dynamic block's code sets, for the statistics.
std::string DescribeDynamicShape(const RawBlock& block);

}  // namespace setuppack
