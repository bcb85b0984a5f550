// Decoder of the packed streams: Deflate with its own 4-bit block header
// (7 stored, 5 fixed, 6 dynamic; bit 3 last block), stored blocks without
// NLEN and the code-length order 18, 17, 16, 0, 1, ..., 15.
#pragma once
#include "common/platform.h"

struct BufferedFile;

// 0 success; 1 invalid data (also a stream that ends before its last block
// does); 2 invalid block type or over-subscribed code set; 3 out of memory;
// -1 when a read or the output stream was cancelled by the user.
int DecodePackedStream(BufferedFile* input, BufferedFile* output);

// One entry of a decoding table, a 32-bit word. A table is indexed by the
// next bits of the stream (first bit read in the lowest index bit); its
// sub-tables follow it in the same block.
//   bits 0-4    bits the entry consumes at its level: the code's bits there
//               and, for a length or distance symbol, its extra bits, so that
//               one shift takes both (a link: its own table's width); bits
//               5-7 are zero, so the low byte is that count
//   bits 8-12   the code's bits at this level (a link: the sub-table's width)
//   bit 13      invalid: unused code space, or a symbol no block may use
//   bit 14      exceptional: a link, the end of block or invalid
//   bit 15      a literal
//   bits 16-31  the literal byte, the symbol's base value, or the index of a
//               link's sub-table counted from the primary table's first
//               entry (never 0); 0 for the end of block
typedef DWORD TableEntry;
enum {
  TABLE_INVALID = 0x2000,
  TABLE_EXCEPTIONAL = 0x4000,
  TABLE_LITERAL = 0x8000,
  // In an extra-bit table: the symbol is invalid.
  TABLE_EXTRA_INVALID = 100,
  // Or-ed into a table build's lookupBits: a primary table exactly that
  // wide, also where every code is shorter, and not cut at the end-of-block
  // code. Only the fast loop, which never reads near the input's end, takes
  // such tables.
  TABLE_EXACT_WIDTH = 0x100,
};
inline UINT EntryConsumes(TableEntry e) { return e & 0x1F; }
inline UINT EntryCodeBits(TableEntry e) { return (e >> 8) & 0x1F; }
inline UINT EntryValue(TableEntry e) { return e >> 16; }
// For an exceptional entry:
inline BOOL EntryIsLink(TableEntry e) { return e >= 0x10000; }
inline BOOL EntryIsEnd(TableEntry e) { return e < 0x10000 && !(e & TABLE_INVALID); }

// Builds the tables for n code lengths (0..16) in one block. Symbols below
// `simple` are literals (below 256) or the end of block; symbol simple + i
// has extra[i] extra bits (TABLE_EXTRA_INVALID: an invalid symbol) and base
// value base[i]. The primary table's index width is stored in *tableBits;
// a sub-table of width j is indexed by the j bits after its parent's. Returns
// 0 complete (or a single code of length 1), 1 incomplete, 2 over-subscribed
// (nothing allocated), 3 out of memory (nothing kept). All lengths 0 give 0
// with no table. With result 1 the table exists and the caller frees it.
int BuildDecodingTable(const BYTE* lengths, UINT n, UINT simple, const WORD* base,
                       const BYTE* extra, UINT lookupBits, TableEntry** table, UINT* tableBits);
// The same, built in the caller's room of roomEntries entries when it fits
// (*roomUsed tells how many it took; such a table is not freed) and in a
// block of its own otherwise (*roomUsed 0).
int BuildDecodingTableIn(const BYTE* lengths, UINT n, UINT simple, const WORD* base, const BYTE* extra,
                         UINT lookupBits, TableEntry* room, UINT roomEntries, TableEntry** table, UINT* tableBits,
                         UINT* roomUsed);
// Frees a table from BuildDecodingTable; null is fine.
void FreeDecodingTable(TableEntry* table);
