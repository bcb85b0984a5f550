// Decoding tables of the packed-stream decoder. The tables of one code set
// lie in one block: a first walk over the codes lays the tables out and sums
// their sizes, the second fills the block. Which tables exist and how wide
// they are decides how many bits the decoder asks the input for before each
// code, so that layout is the decoder's contract with the stream's reader and
// stays as it is; only the entries' form is the decoder's own. The fast loop
// reads from the middle of the input buffer, so its second layout of the same
// codes is free: a primary table of fixed width, without regard to the end
// code (TABLE_EXACT_WIDTH).
#include <string.h>
#include "archive/decoder.h"
#include "common/results.h"

enum {
  MAX_CODE_BITS = 16,
  TABLES_MAX_CODES = 288,
  // Link entries hold a sub-table's index in 16 bits. Code sets of at most
  // 288 symbols need far fewer entries; more is treated as no memory.
  MAX_TABLE_ENTRIES = 65536,
  NO_ROOM = 0xFFFFFFFF,
};

namespace {

struct CodeSet {
  const BYTE* lengths;
  UINT n;
  UINT simple;
  const WORD* base;
  const BYTE* extra;
  UINT count[MAX_CODE_BITS + 1];
  WORD sorted[TABLES_MAX_CODES];  // symbols in canonical order: by length, then by value
  UINT shortest, longest, widthLimit, endBits;
  BOOL incomplete;
};

inline TableEntry CodeEntry(const CodeSet& set, UINT symbol, UINT bits) {
  if (symbol < set.simple) {
    if (symbol < 256) return TABLE_LITERAL | (symbol << 16) | (bits << 8) | bits;
    return TABLE_EXCEPTIONAL | (bits << 8) | bits;
  }
  UINT extra = set.extra[symbol - set.simple];
  if (extra == TABLE_EXTRA_INVALID) return TABLE_EXCEPTIONAL | TABLE_INVALID;
  return ((DWORD)set.base[symbol - set.simple] << 16) | (bits << 8) | (bits + extra);
}

// The primary table's width, by the rule that every table follows (see
// WalkLongCodes) applied to the first code.
UINT PrimaryWidth(const CodeSet& set) {
  UINT limit = set.widthLimit;
  UINT width = set.shortest;
  UINT remaining = set.count[width];
  if (remaining < (1u << width)) {
    UINT free = (1u << width) - remaining;
    while (width < limit) {
      ++width;
      free <<= 1;
      if (free <= set.count[width]) break;
      free -= set.count[width];
    }
  }
  if (set.endBits > 0 && width > set.endBits) width = set.endBits;
  return width;
}

// The next canonical code: add one at the last bit of the k-bit code, which
// in the reversed form (first bit read in bit 0) carries from bit k - 1
// downwards.
inline UINT NextCode(UINT code, UINT k) {
  UINT bit = 1u << (k - 1);
  while (code & bit) bit >>= 1;
  return bit ? (code & (bit - 1)) | bit : 0;
}

// Bytes with their bits in reverse order, made by the first table build
// (MakeReversedBytes): uninitialised data costs the program file nothing.
BYTE ReversedByte[256];

void MakeReversedBytes() {
  for (UINT i = 1; i < 256; ++i) ReversedByte[i] = (BYTE)((ReversedByte[i >> 1] >> 1) | (i & 1) << 7);
}

// Fills the primary table with the codes that fit it, one length after the
// other: the codes of length k go into the first 2^k entries, which are then
// copied into the next 2^k, so that every entry ends up repeated at every
// index whose low bits are its code. Codes are counted as numbers and
// reversed through a table: stepping the reversed form itself takes a loop
// whose length varies from code to code.
void FillPrimary(const CodeSet& set, TableEntry* t, UINT width) {
  UINT code = 0;  // the canonical code, not reversed
  UINT next = 0;
  UINT filled = 1u << set.shortest;  // entries that hold their final content so far
  if (set.incomplete)
    for (UINT i = 0; i < (1u << width); ++i) t[i] = TABLE_EXCEPTIONAL | TABLE_INVALID;
  for (UINT k = set.shortest; k <= width; ++k) {
    if (k > set.shortest) {
      memcpy(t + filled, t, filled * sizeof(TableEntry));
      filled <<= 1;
    }
    for (UINT remaining = set.count[k]; remaining > 0; --remaining, ++code) {
      UINT reversed = (((UINT)ReversedByte[code & 0xFF] << 8) | ReversedByte[(code >> 8) & 0xFF]) >> (16 - k);
      t[reversed] = CodeEntry(set, set.sorted[next++], k);
    }
    code <<= 1;
  }
}

// Walks the codes longer than the primary table in canonical order and starts
// the sub-tables they need. With a null block it only adds up the entries;
// otherwise it fills the block of `capacity` entries and the primary table's
// links. Returns the number of entries, the primary table's included, or
// NO_ROOM when they do not fit the block.
UINT WalkLongCodes(const CodeSet& set, TableEntry* block, UINT capacity, UINT primaryWidth, UINT code) {
  // The tables on the path of the current code, primary table at level 0.
  UINT levelIndex[MAX_CODE_BITS + 1];   // first entry in the block
  UINT levelStart[MAX_CODE_BITS + 1];   // code bits indexed by the levels above
  UINT levelWidth[MAX_CODE_BITS + 1];
  UINT levelPrefix[MAX_CODE_BITS + 1];  // those bits of every code in the table
  int level = 0;
  levelIndex[0] = 0;
  levelStart[0] = 0;
  levelWidth[0] = primaryWidth;
  levelPrefix[0] = 0;
  UINT used = 1u << primaryWidth;
  UINT nextSorted = 0;
  for (UINT k = set.shortest; k <= primaryWidth; ++k) nextSorted += set.count[k];

  for (UINT k = primaryWidth + 1; k <= set.longest; ++k) {
    for (UINT remaining = set.count[k]; remaining > 0; --remaining) {
      UINT symbol = set.sorted[nextSorted++];

      while (level > 0 && (code & ((1u << levelStart[level]) - 1)) != levelPrefix[level]) --level;

      while (k > levelStart[level] + levelWidth[level]) {
        UINT start = levelStart[level] + levelWidth[level];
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
        if (block && used + size > capacity) return NO_ROOM;
        if (block) {
          // Codes fill every entry of a complete set; only unused code space
          // needs marking.
          if (set.incomplete)
            for (UINT i = 0; i < size; ++i) block[used + i] = TABLE_EXCEPTIONAL | TABLE_INVALID;
          block[levelIndex[level] + ((code >> levelStart[level]) & ((1u << levelWidth[level]) - 1))] =
              ((DWORD)used << 16) | (width << 8) | TABLE_EXCEPTIONAL | levelWidth[level];
        }
        ++level;
        levelIndex[level] = used;
        levelStart[level] = start;
        levelWidth[level] = width;
        levelPrefix[level] = code & ((1u << start) - 1);
        used += size;
      }

      if (block) {
        UINT bits = k - levelStart[level];
        TableEntry entry = CodeEntry(set, symbol, bits);
        UINT step = 1u << bits;
        UINT size = 1u << levelWidth[level];
        TableEntry* t = block + levelIndex[level];
        for (UINT i = (code >> levelStart[level]) & (step - 1); i < size; i += step) t[i] = entry;
      }
      code = NextCode(code, k);
    }
  }
  return used;
}

// The reversed code of the first code longer than `width`: canonical codes
// of one length are consecutive, and the first of length k follows the last
// of length k - 1 with a 0 bit appended.
UINT FirstLongCode(const CodeSet& set, UINT width) {
  UINT code = 0;  // not reversed
  UINT k = 1;
  for (; k <= width; ++k) code = (code + set.count[k]) << 1;
  while (k < set.longest && set.count[k] == 0) code <<= 1, ++k;
  UINT reversed = 0;
  for (UINT i = 0; i < k; ++i) reversed |= ((code >> (k - 1 - i)) & 1) << i;
  return reversed;
}

// Lays the codes out with a primary table at most lookupBits wide, or with
// `exact` exactly that wide, in the room when it fits and in a block of its
// own otherwise. Returns the entries taken from the room, or NO_ROOM when
// the block cannot be had.
UINT LayOut(CodeSet& set, UINT lookupBits, BOOL exact, TableEntry* room, UINT roomEntries, TableEntry** table,
            UINT* tableBits) {
  set.widthLimit = lookupBits;
  if (set.widthLimit < set.shortest) set.widthLimit = set.shortest;
  if (set.widthLimit > set.longest) set.widthLimit = set.longest;
  UINT width = lookupBits;
  if (exact)
    set.endBits = MAX_CODE_BITS;  // the fast loop never reads near the input's end
  else
    width = PrimaryWidth(set);
  UINT code = FirstLongCode(set, width);
  // Built straight into the room when it fits, which a complete set of at
  // most 288 codes always does in a room of a few thousand entries;
  // otherwise counted first and given a block of its own.
  if (room && (1u << width) <= roomEntries) {
    FillPrimary(set, room, width);
    UINT entries = WalkLongCodes(set, room, roomEntries, width, code);
    if (entries != NO_ROOM) {
      *table = room;
      *tableBits = width;
      return entries;
    }
  }
  UINT entries = WalkLongCodes(set, nullptr, 0, width, code);
  if (entries > MAX_TABLE_ENTRIES) return NO_ROOM;
  TableEntry* block = (TableEntry*)LocalAlloc(LMEM_FIXED, entries * sizeof(TableEntry));
  if (!block) return NO_ROOM;
  FillPrimary(set, block, width);
  WalkLongCodes(set, block, entries, width, code);
  *table = block;
  *tableBits = width;
  return 0;
}

}  // namespace

int BuildDecodingTableIn(const BYTE* lengths, UINT n, UINT simple, const WORD* base, const BYTE* extra,
                         UINT lookupBits, TableEntry* room, UINT roomEntries, TableEntry** table, UINT* tableBits,
                         UINT* roomUsed) {
  *table = nullptr;
  *tableBits = 0;
  *roomUsed = 0;
  BOOL exact = (lookupBits & TABLE_EXACT_WIDTH) != 0;
  lookupBits &= ~(UINT)TABLE_EXACT_WIDTH;
  if (n > TABLES_MAX_CODES) return DECODE_INVALID;
  if (!ReversedByte[1]) MakeReversedBytes();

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

  // Over-subscription is refused before anything is allocated; what is left
  // at the longest length decides between complete and incomplete.
  int unused = 1;
  for (UINT k = 1; k <= set.longest; ++k) {
    unused = (unused << 1) - (int)set.count[k];
    if (unused < 0) return DECODE_BAD_BLOCK;
  }
  set.incomplete = unused != 0;

  // Unused symbols go behind the used ones, so that no branch on the length
  // mispredicts: literal sets mix used and unused symbols.
  UINT next[MAX_CODE_BITS + 1];
  next[1] = 0;
  for (UINT k = 1; k < MAX_CODE_BITS; ++k) next[k + 1] = next[k] + set.count[k];
  next[0] = n - set.count[0];
  for (UINT i = 0; i < n; ++i) set.sorted[next[lengths[i]]++] = (WORD)i;
  set.endBits = n > 256 ? (UINT)lengths[256] : (UINT)MAX_CODE_BITS;

  UINT entries = LayOut(set, lookupBits, exact, room, roomEntries, table, tableBits);
  if (entries == NO_ROOM) return DECODE_NO_MEMORY;
  *roomUsed = entries;
  return set.incomplete && set.longest > 1 ? DECODE_INVALID : RESULT_OK;
}

int BuildDecodingTable(const BYTE* lengths, UINT n, UINT simple, const WORD* base, const BYTE* extra,
                       UINT lookupBits, TableEntry** table, UINT* tableBits) {
  UINT roomUsed;
  return BuildDecodingTableIn(lengths, n, simple, base, extra, lookupBits, nullptr, 0, table, tableBits, &roomUsed);
}

void FreeDecodingTable(TableEntry* table) {
  if (table) LocalFree((HLOCAL)table);
}
