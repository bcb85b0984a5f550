// Decoding tables of the packed-stream decoder. The tables of one code set
// lie in one block: a first walk over the codes lays the tables out and sums
// their sizes, the second fills the block. Which tables exist and how wide
// they are decides how many bits the decoder asks the input for before each
// code, so that layout is the decoder's contract with the stream's reader and
// stays as it is; only the entries' form is the decoder's own.
#include <string.h>
#include "archive/decoder.h"
#include "common/results.h"

enum {
  MAX_CODE_BITS = 16,
  MAX_TABLE_CODES = 288,
  // Link entries hold a sub-table's index in 16 bits. Code sets of at most
  // 288 symbols need far fewer entries; more is treated as no memory.
  MAX_TABLE_ENTRIES = 65536,
};

namespace {

struct CodeSet {
  const BYTE* lengths;
  UINT n;
  UINT simple;
  const WORD* base;
  const BYTE* extra;
  UINT count[MAX_CODE_BITS + 1];
  WORD sorted[MAX_TABLE_CODES];  // symbols in canonical order: by length, then by value
  UINT shortest, longest, widthLimit, endBits;
  BOOL incomplete;
};

TableEntry CodeEntry(const CodeSet& set, UINT symbol, UINT bits) {
  if (symbol < set.simple) {
    if (symbol < 256) return TABLE_LITERAL | (symbol << 16) | (bits << 8) | bits;
    return TABLE_EXCEPTIONAL | TABLE_END_OF_BLOCK | (symbol << 16) | (bits << 8) | bits;
  }
  UINT extra = set.extra[symbol - set.simple];
  if (extra == TABLE_EXTRA_INVALID) return TABLE_EXCEPTIONAL | TABLE_INVALID;
  return ((DWORD)set.base[symbol - set.simple] << 16) | (bits << 8) | (bits + extra);
}

// Walks the codes in canonical order and starts the tables they need. With
// a null block it only adds up the entries; otherwise it fills the block.
// Returns the number of entries.
UINT WalkCodes(const CodeSet& set, TableEntry* block, UINT* primaryWidth) {
  // The tables on the path of the current code, primary table at level 0.
  UINT levelIndex[MAX_CODE_BITS + 1];   // first entry in the block
  UINT levelStart[MAX_CODE_BITS + 1];   // code bits indexed by the levels above
  UINT levelWidth[MAX_CODE_BITS + 1];
  UINT levelPrefix[MAX_CODE_BITS + 1];  // those bits of every code in the table
  int level = -1;
  UINT used = 0;
  UINT code = 0;  // the current code, bit-reversed: first bit read in bit 0
  UINT nextSorted = 0;

  for (UINT k = set.shortest; k <= set.longest; ++k) {
    for (UINT remaining = set.count[k]; remaining > 0; --remaining) {
      UINT symbol = set.sorted[nextSorted++];

      while (level > 0 && (code & ((1u << levelStart[level]) - 1)) != levelPrefix[level]) --level;

      while (level < 0 || k > levelStart[level] + levelWidth[level]) {
        UINT start = level < 0 ? 0 : levelStart[level] + levelWidth[level];
        UINT limit = set.longest - start;
        if (limit > set.widthLimit) limit = set.widthLimit;
        UINT width = k - start;
        if (width > limit) {
          width = limit;
        } else if (remaining < (1u << width)) {
          // Grow while the codes of the next lengths do not fill the entries
          // that this length leaves free.
          UINT free = (1u << width) - remaining;
          while (width < limit) {
            ++width;
            free <<= 1;
            if (free <= set.count[start + width]) break;
            free -= set.count[start + width];
          }
        }
        // A table never reaches past the end-of-block code, so the last code
        // of a stream is read without looking at bits behind it.
        if (start < set.endBits && start + width > set.endBits) width = set.endBits - start;

        UINT size = 1u << width;
        if (block) {
          // Codes fill every entry of a complete set; only unused code space
          // needs marking.
          if (set.incomplete)
            for (UINT i = 0; i < size; ++i) block[used + i] = TABLE_EXCEPTIONAL | TABLE_INVALID;
          if (level >= 0)
            block[levelIndex[level] + ((code >> levelStart[level]) & ((1u << levelWidth[level]) - 1))] =
                ((DWORD)used << 16) | (width << 8) | TABLE_EXCEPTIONAL | TABLE_LINK | levelWidth[level];
        }
        ++level;
        levelIndex[level] = used;
        levelStart[level] = start;
        levelWidth[level] = width;
        levelPrefix[level] = code & ((1u << start) - 1);
        used += size;
        if (level == 0) *primaryWidth = width;
      }

      if (block) {
        UINT bits = k - levelStart[level];
        TableEntry entry = CodeEntry(set, symbol, bits);
        UINT step = 1u << bits;
        UINT size = 1u << levelWidth[level];
        TableEntry* t = block + levelIndex[level];
        for (UINT i = (code >> levelStart[level]) & (step - 1); i < size; i += step) t[i] = entry;
      }

      // The next canonical code: add one at the last bit of the k-bit code,
      // which in the reversed form carries from bit k - 1 downwards.
      UINT bit = 1u << (k - 1);
      while (code & bit) bit >>= 1;
      code = bit ? (code & (bit - 1)) | bit : 0;
    }
  }
  return used;
}

}  // namespace

int BuildDecodingTable(const BYTE* lengths, UINT n, UINT simple, const WORD* base, const BYTE* extra,
                       UINT lookupBits, TableEntry** table, UINT* tableBits) {
  *table = nullptr;
  *tableBits = 0;
  if (n > MAX_TABLE_CODES) return DECODE_INVALID;

  CodeSet set;
  set.lengths = lengths;
  set.n = n;
  set.simple = simple;
  set.base = base;
  set.extra = extra;
  memset(set.count, 0, sizeof set.count);
  for (UINT i = 0; i < n; ++i) {
    if (lengths[i] > MAX_CODE_BITS) return DECODE_INVALID;
    ++set.count[lengths[i]];
  }
  if (set.count[0] == n) return RESULT_OK;

  set.shortest = 1;
  while (set.count[set.shortest] == 0) ++set.shortest;
  set.longest = MAX_CODE_BITS;
  while (set.count[set.longest] == 0) --set.longest;
  set.widthLimit = lookupBits;
  if (set.widthLimit < set.shortest) set.widthLimit = set.shortest;
  if (set.widthLimit > set.longest) set.widthLimit = set.longest;

  // Over-subscription is refused before anything is allocated; what is left
  // at the longest length decides between complete and incomplete.
  int unused = 1;
  for (UINT k = 1; k <= set.longest; ++k) {
    unused = (unused << 1) - (int)set.count[k];
    if (unused < 0) return DECODE_BAD_BLOCK;
  }
  set.incomplete = unused != 0;

  WORD next[MAX_CODE_BITS + 1];
  next[1] = 0;
  for (UINT k = 1; k < MAX_CODE_BITS; ++k) next[k + 1] = (WORD)(next[k] + set.count[k]);
  for (UINT i = 0; i < n; ++i)
    if (lengths[i]) set.sorted[next[lengths[i]]++] = (WORD)i;
  set.endBits = n > 256 ? (UINT)lengths[256] : (UINT)MAX_CODE_BITS;

  UINT width = 0;
  UINT entries = WalkCodes(set, nullptr, &width);
  if (entries > MAX_TABLE_ENTRIES) return DECODE_NO_MEMORY;
  TableEntry* block = (TableEntry*)LocalAlloc(LMEM_FIXED, entries * sizeof(TableEntry));
  if (!block) return DECODE_NO_MEMORY;
  WalkCodes(set, block, &width);

  *table = block;
  *tableBits = width;
  return set.incomplete && set.longest > 1 ? DECODE_INVALID : RESULT_OK;
}

void FreeDecodingTable(TableEntry* table) {
  if (table) LocalFree((HLOCAL)table);
}
