// Decoder of the packed streams: Deflate with its own 4-bit block header
// (7 stored, 5 fixed, 6 dynamic; bit 3 last block), stored blocks without
// NLEN and the code-length order 18, 17, 16, 0, 1, ..., 15.
#pragma once
#include "common/platform.h"

struct BufferedFile;

// 0 success; 1 invalid data (also a stream that ends before its last block
// does); 2 invalid block type or over-subscribed code set; 3 out of memory;
// -1 when a read or the output stream was cancelled by the user.
int ReferenceDecodePackedStream(BufferedFile* input, BufferedFile* output);

// One entry of a decoding table. A table is indexed by the next bits of the
// stream (first bit read in the lowest index bit).
enum {
  REFERENCE_OP_END_OF_BLOCK = 15,
  REFERENCE_OP_LITERAL = 16,  // 16 + j (j >= 1): Link is a sub-table of j index bits
  REFERENCE_OP_INVALID = 100, // unused code space, or a symbol that no block may use
};
struct ReferenceTableEntry {
  BYTE Op;      // 0..13: length or distance symbol with Op extra bits and base Value
  BYTE Bits;    // bits this entry consumes at its own level
  WORD Value;   // literal byte, base length or base distance
  ReferenceTableEntry* Link;
};

// Builds the tables for n code lengths (0..16). Symbols below `simple` are
// literals (below 256) or the end of block; symbol simple + i gets op
// extra[i] and value base[i]. The primary table's index width is stored in
// *tableBits. Returns 0 complete (or a single code of length 1), 1
// incomplete, 2 over-subscribed (nothing allocated), 3 out of memory (nothing
// kept). All lengths 0 give 0 with no table. With result 1 the table exists
// and the caller frees it.
int ReferenceBuildDecodingTable(const BYTE* lengths, UINT n, UINT simple, const WORD* base,
                       const BYTE* extra, UINT lookupBits, ReferenceTableEntry** table, UINT* tableBits);
// Frees a table from ReferenceBuildDecodingTable with all its sub-tables; null is fine.
void ReferenceFreeDecodingTable(ReferenceTableEntry* table);
