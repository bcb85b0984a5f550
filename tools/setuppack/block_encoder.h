// Writing packed blocks: the block header, stored blocks, and blocks encoded
// anew from their literals and matches with codes chosen here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_stream.h"
#include "deflate_parser.h"

namespace setuppack {

enum { PACKED_FIXED = 5, PACKED_DYNAMIC = 6, PACKED_STORED = 7, PACKED_LAST_BLOCK = 8 };

void PutPackedHeader(BitWriter& out, unsigned type, bool last);

// One or more stored blocks (each at most 65,535 bytes) holding the bytes;
// only the final one carries the last-block flag when last is set. An empty
// range gives one stored block with LEN 0.
void PutStoredBlocks(BitWriter& out, const uint8_t* bytes, size_t n, bool last);

// The literals and matches of one block, as whichever packed form is
// smallest: a dynamic block with code sets that the product's decoder accepts
// (every set non-empty and complete, of at most 15 bits, at most 286 and 30
// codes), a fixed block, or stored blocks of the bytes the tokens produce
// (output, n bytes). Returns the kind chosen.
unsigned EncodePackedBlock(BitWriter& out, const std::vector<Token>& tokens, const uint8_t* output, size_t n,
                           bool last);

}  // namespace setuppack
