// Packed-stream decoder. Two loops decode a block's codes: the plain one takes
// every byte through TakeByte and handles buffer ends, window writes and the
// end of the input; the fast one runs in the middle of a large input buffer
// with a word-sized bit buffer loaded straight from the stream's bytes. The
// fast loop hands its unused whole bytes back when it leaves, so which bytes
// are read from the file, what is written and what is returned do not depend
// on which loop did the work. The fast loop is in decoder_fast.cpp, built
// for speed; the rest is built for size like the rest of the program.
//
// The window is linear: the last 32 KB of output always lie right behind the
// write position, so a match's source never wraps, and the bytes after the
// write position are not history, so copies may write whole words past a
// match's end. Output goes to the stream in whole 32 KB windows as before;
// every few windows the last 32 KB are moved back to the front.
//
// The window, the room for the tables and the fixed block's tables are kept
// from one stream to the next: an installation decodes many small entries,
// and setting up each one anew cost as much as decoding it.
#include "archive/decoder.h"
#include <string.h>
#include "archive/buffered_file.h"
#include "archive/decoder_state.h"
#include "common/memory.h"
#include "common/results.h"

// Index 29 and 30 stand for literal/length symbols 286 and 287, which only the
// fixed code contains and no block may use.
static const WORD LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const BYTE LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                                     5, 5, 5, 5, 0, TABLE_EXTRA_INVALID, TABLE_EXTRA_INVALID};
static const WORD DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const BYTE DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const BYTE CodeLengthOrder[CODE_LENGTH_CODES] = {18, 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#define BitMask DecoderBitMask

// ---------------------------------------------------------------------------
// Tables and bits

static int BuildTable(DecoderState* d, const BYTE* lengths, UINT n, UINT simple, const WORD* base, const BYTE* extra,
                      UINT lookupBits, TableEntry** table, UINT* tableBits) {
  UINT used;
  int r = BuildDecodingTableIn(lengths, n, simple, base, extra, lookupBits, d->Room + d->RoomUsed,
                               TABLE_ROOM - d->RoomUsed, table, tableBits, &used);
  d->RoomUsed += used;
  return r;
}

// Tables in the room go with it; only a table with a block of its own is freed.
static void ReleaseTable(DecoderState* d, TableEntry* table) {
  if ((table < d->Room || table >= d->Room + TABLE_ROOM) && table != DecoderFastLit && table != DecoderFastDist)
    FreeDecodingTable(table);
}

// Makes n bits available, or as many as the input still has. Fails only for a
// read that the user cancelled.
static inline int NeedBits(DecoderState* d, int n) {
  while (d->BitCount < n) {
    if (d->InputEnded) return RESULT_OK;
    int c = TakeByte(d->Input);
    if (c < 0) {
      if (c == STREAM_CANCELLED) return RESULT_STOPPED;
      d->InputEnded = TRUE;
      return RESULT_OK;
    }
    d->BitBuffer |= (DWORD)c << d->BitCount;
    d->BitCount += 8;
  }
  return RESULT_OK;
}

// Consumes n bits; consuming bits that the input did not hold is invalid data.
static inline int DropBits(DecoderState* d, int n) {
  d->BitBuffer >>= n;
  d->BitCount -= n;
  return d->BitCount < 0 ? DECODE_INVALID : RESULT_OK;
}

static inline int GetBits(DecoderState* d, int n, UINT* value) {
  int r = NeedBits(d, n);
  if (r) return r;
  *value = d->BitBuffer & BitMask[n];
  return DropBits(d, n);
}

// Finds the next code's entry and consumes the code, not its extra bits.
static int DecodeSymbol(DecoderState* d, const TableEntry* table, UINT bits, TableEntry* found) {
  int r = NeedBits(d, (int)bits);
  if (r) return r;
  TableEntry e = table[d->BitBuffer & BitMask[bits]];
  while (e & TABLE_EXCEPTIONAL) {
    if (!EntryIsLink(e)) {
      if (e & TABLE_INVALID) return DECODE_INVALID;
      break;
    }
    if ((r = DropBits(d, (int)EntryConsumes(e))) != 0) return r;
    UINT subBits = EntryCodeBits(e);
    if ((r = NeedBits(d, (int)subBits)) != 0) return r;
    e = table[EntryValue(e) + (d->BitBuffer & BitMask[subBits])];
  }
  if ((r = DropBits(d, (int)EntryCodeBits(e))) != 0) return r;
  *found = e;
  return RESULT_OK;
}

// Writes the window that starts at Pending and, when no room for another one
// is left, moves the last 32 KB of output (and what follows) to the front.
static int WriteWindow(DecoderState* d) {
  if (d->KeepsWindow) {
    // The window before this one goes out now, straight from the window, as
    // the stream would write it from its buffer when this one arrived.
    if (d->Held) {
      const BYTE* held = d->Held;
      d->Held = nullptr;
      if (WriteBlock(d->Output, held, WINDOW_SIZE) != 0) return RESULT_STOPPED;
    }
    d->Held = d->Pending;
  } else if (WriteBuffered(d->Output, d->Pending, WINDOW_SIZE) != 0) {
    return RESULT_STOPPED;
  }
  d->Pending += WINDOW_SIZE;
  if (d->Pending + WINDOW_SIZE + WINDOW_SLACK > d->Window + WINDOW_BYTES) {
    BYTE* from = d->Pending - WINDOW_SIZE;
    memmove(d->Window, from, (size_t)(d->Out - from));
    d->FrontUsed = TRUE;
    size_t shift = (size_t)(from - d->Window);
    d->Pending -= shift;
    d->Out -= shift;
    if (d->Held) d->Held -= shift;
  }
  return RESULT_OK;
}

static inline int PutByte(DecoderState* d, BYTE c) {
  *d->Out++ = c;
  if (d->Out - d->Pending == WINDOW_SIZE) return WriteWindow(d);
  return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Blocks

// The tables of one block. The fast loop's come first; the plain loop's are
// built from the code lengths when it is first needed, at a buffer's end or
// near the input's end, which most blocks never reach.
struct BlockTables {
  BOOL Fast;  // the fast loop's tables are in DecoderFastLit and DecoderFastDist
  TableEntry* Lit;  // null until the plain loop's tables are built
  TableEntry* Dist;
  UINT LitBits, DistBits;
  const BYTE* Lengths;  // literal/length code lengths, then the distance codes'
  UINT LitCount, DistCount;
};

static int BuildPlainTables(DecoderState* d, BlockTables& t) {
  int r = BuildTable(d, t.Lengths, t.LitCount, 257, LengthBase, LengthExtra, PLAIN_LIT_BITS, &t.Lit, &t.LitBits);
  if (r == RESULT_OK)
    r = BuildTable(d, t.Lengths + t.LitCount, t.DistCount, 0, DistanceBase, DistanceExtra, PLAIN_DIST_BITS, &t.Dist,
                   &t.DistBits);
  return r;
}

// Decodes a block's codes up to its end-of-block code: 0, 1, -1, or 3 when
// the plain loop's tables cannot be had.
static int DecodeCodes(DecoderState* d, BlockTables& t) {
  for (;;) {
    if (t.Fast && d->Input->Count >= FAST_INPUT_RESERVE * 2) {
      int r = DecodeCodesFast(d);
      // The fast loop may have passed the end of the window it was filling:
      // that window is complete and goes out, whatever came after it.
      if (d->Out - d->Pending >= WINDOW_SIZE && WriteWindow(d) != 0) return RESULT_STOPPED;
      if (r == BLOCK_DONE) return RESULT_OK;
      if (r != HAND_OVER) return r;
      if (d->Input->Count >= FAST_INPUT_RESERVE * 2) continue;
    }
    if (!t.Lit) {
      int r = BuildPlainTables(d, t);
      if (r) return r;
    }
    const TableEntry* lit = t.Lit;
    const TableEntry* dist = t.Dist;
    UINT litBits = t.LitBits, distBits = t.DistBits;

    TableEntry e;
    int r = DecodeSymbol(d, lit, litBits, &e);
    if (r) return r;
    if (e & TABLE_LITERAL) {
      if ((r = PutByte(d, (BYTE)EntryValue(e))) != 0) return r;
      continue;
    }
    if (e & TABLE_EXCEPTIONAL) return RESULT_OK;  // the end of block: DecodeSymbol refused the invalid ones

    UINT extraBits;
    if ((r = GetBits(d, (int)(EntryConsumes(e) - EntryCodeBits(e)), &extraBits)) != 0) return r;
    UINT len = EntryValue(e) + extraBits;
    if (!dist) return DECODE_INVALID;
    if ((r = DecodeSymbol(d, dist, distBits, &e)) != 0) return r;
    if ((r = GetBits(d, (int)(EntryConsumes(e) - EntryCodeBits(e)), &extraBits)) != 0) return r;
    size_t distance = EntryValue(e) + extraBits;
    while (len--) {
      if ((r = PutByte(d, d->Out[-(ptrdiff_t)distance])) != 0) return r;
    }
  }
}

static int DecodeStoredBlock(DecoderState* d) {
  DropBits(d, d->BitCount & 7);
  UINT len;
  int r = GetBits(d, 16, &len);
  if (r) return r;
  while (len) {
    BufferedFile* input = d->Input;
    if (d->BitCount == 0 && input->Count) {
      // Aligned and the buffer holds data: copy it straight into the window.
      UINT n = len;
      if (n > input->Count) n = input->Count;
      UINT room = WINDOW_SIZE - (UINT)(d->Out - d->Pending);
      if (n > room) n = room;
      memcpy(d->Out, input->Cursor, n);
      input->Cursor += n;
      input->Count -= n;
      len -= n;
      d->Out += n;
      if (n == room && WriteWindow(d) != 0) return RESULT_STOPPED;
      continue;
    }
    UINT c;
    if ((r = GetBits(d, 8, &c)) != 0) return r;
    if ((r = PutByte(d, (BYTE)c)) != 0) return r;
    --len;
  }
  return RESULT_OK;
}

// Builds the fast loop's tables in place. Returns the literal/length set's
// result when it is not 0 (then no distance table is built), else the
// distance set's. A table that does not fit its array gets a block of its
// own, freed here: *fits is FALSE and the plain loop decodes the block.
static int BuildFastTables(DecoderState* d, const BYTE* lengths, UINT litCount, const BYTE* distLengths,
                           UINT distCount, BOOL* fits) {
  TableEntry *lit, *dist;
  UINT bits, used;
  *fits = FALSE;
  int r = BuildDecodingTableIn(lengths, litCount, 257, LengthBase, LengthExtra, FAST_LIT_BITS | TABLE_EXACT_WIDTH,
                               DecoderFastLit, FAST_LIT_ROOM, &lit, &bits, &used);
  BOOL litFits = lit == DecoderFastLit;
  ReleaseTable(d, lit);
  if (r == RESULT_OK && !lit) r = DECODE_INVALID;
  if (r) return r;
  r = BuildDecodingTableIn(distLengths, distCount, 0, DistanceBase, DistanceExtra, FAST_DIST_BITS | TABLE_EXACT_WIDTH,
                           DecoderFastDist, FAST_DIST_ROOM, &dist, &bits, &used);
  BOOL distFits = dist == DecoderFastDist;
  ReleaseTable(d, dist);
  if (r > DECODE_INVALID) return r;
  // No distance codes: every distance code of the fast loop is invalid.
  if (!dist) {
    for (UINT i = 0; i < (1u << FAST_DIST_BITS); ++i) DecoderFastDist[i] = TABLE_EXCEPTIONAL | TABLE_INVALID;
    distFits = TRUE;
  }
  *fits = litFits && distFits;
  return r;
}

static void ReleaseFixedTables(DecoderState* d, UINT mark) {
  TableEntry** tables[] = {&d->FixedLit, &d->FixedDist};
  for (TableEntry** table : tables) {
    ReleaseTable(d, *table);
    *table = nullptr;
  }
  d->RoomUsed = mark;
}

static void FixedLengths(BYTE* lengths) {
  UINT i = 0;
  for (; i < 144; ++i) lengths[i] = 8;
  for (; i < 256; ++i) lengths[i] = 9;
  for (; i < 280; ++i) lengths[i] = 7;
  for (; i < 288; ++i) lengths[i] = 8;
  for (i = 0; i < MAX_DISTANCE_CODES; ++i) lengths[MAX_TABLE_CODES + i] = 5;
}

static int DecodeFixedBlock(DecoderState* d) {
  BYTE lengths[MAX_TABLE_CODES + MAX_DISTANCE_CODES];
  if (!d->FixedLit) {
    UINT mark = d->RoomUsed;
    FixedLengths(lengths);
    int r = BuildTable(d, lengths, 288, 257, LengthBase, LengthExtra, 7, &d->FixedLit, &d->FixedLitBits);
    // The 30 five-bit codes leave two unused: result 1 is expected here.
    if (r == RESULT_OK)
      r = BuildTable(d, lengths + MAX_TABLE_CODES, MAX_DISTANCE_CODES, 0, DistanceBase, DistanceExtra, 5, &d->FixedDist,
                     &d->FixedDistBits);
    if (r > DECODE_INVALID) {
      ReleaseFixedTables(d, mark);
      return r;
    }
  }
  if (!d->FastFixed) {
    FixedLengths(lengths);
    BOOL fits;
    int r = BuildFastTables(d, lengths, 288, lengths + MAX_TABLE_CODES, MAX_DISTANCE_CODES, &fits);
    if (r > DECODE_INVALID) return r;
    d->FastFixed = TRUE;
  }
  BlockTables t = {TRUE, d->FixedLit, d->FixedDist, d->FixedLitBits, d->FixedDistBits, nullptr, 0, 0};
  return DecodeCodes(d, t);
}

static int DecodeDynamicBlock(DecoderState* d) {
  UINT hlit, hdist, hclen;
  int r;
  if ((r = GetBits(d, 5, &hlit)) != 0 || (r = GetBits(d, 5, &hdist)) != 0 || (r = GetBits(d, 4, &hclen)) != 0)
    return r;
  UINT litCount = hlit + 257, distCount = hdist + 1;
  if (litCount > MAX_LITLEN_CODES || distCount > MAX_DISTANCE_CODES) return DECODE_INVALID;

  // Room behind the lengths for the word stores of the fast loop's repeats.
  BYTE lengths[MAX_LITLEN_CODES + MAX_DISTANCE_CODES + sizeof(size_t)];
  BYTE codeLengths[CODE_LENGTH_CODES];
  memset(codeLengths, 0, CODE_LENGTH_CODES);
  for (UINT i = 0; i < hclen + 4; ++i) {
    UINT len;
    if ((r = GetBits(d, 3, &len)) != 0) return r;
    codeLengths[CodeLengthOrder[i]] = (BYTE)len;
  }
  // The block's tables live in the room behind the fixed ones. The plain
  // loop's table for the code lengths is built only when that loop needs it.
  UINT mark = d->RoomUsed;
  TableEntry* table = nullptr;
  UINT tableBits, fastBits;
  TableEntry* fastTable;
  r = BuildTable(d, codeLengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr,
                 LENGTH_CODE_BITS | TABLE_EXACT_WIDTH, &fastTable, &fastBits);
  if (r) {
    ReleaseTable(d, fastTable);
    d->RoomUsed = mark;
    return r;
  }
  if (!fastTable) return DECODE_INVALID;

  UINT total = litCount + distCount;
  UINT i = 0;
  BYTE previous = 0;
  while (i < total) {
    if (d->Input->Count >= FAST_INPUT_RESERVE * 2) {
      DecodeLengthsFast(d, fastTable, lengths, total, &i, &previous);
      if (i == total) break;
    }
    if (!table &&
        (r = BuildTable(d, codeLengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr, LENGTH_CODE_BITS,
                        &table, &tableBits)) != 0)
      break;
    TableEntry e;
    if ((r = DecodeSymbol(d, table, tableBits, &e)) != 0) break;
    UINT symbol = EntryValue(e);
    if (symbol < 16) {
      lengths[i++] = previous = (BYTE)symbol;
      continue;
    }
    UINT repeat;
    BYTE value = 0;
    if (symbol == 16) {
      r = GetBits(d, 2, &repeat);
      repeat += 3;
      value = previous;
    } else if (symbol == 17) {
      r = GetBits(d, 3, &repeat);
      repeat += 3;
    } else {
      r = GetBits(d, 7, &repeat);
      repeat += 11;
    }
    if (r) break;
    if (repeat > total - i) {
      r = DECODE_INVALID;
      break;
    }
    memset(lengths + i, value, repeat);
    i += repeat;
    previous = value;
  }
  ReleaseTable(d, fastTable);
  ReleaseTable(d, table);
  d->RoomUsed = mark;
  if (r) return r;

  BlockTables t = {};
  t.Lengths = lengths;
  t.LitCount = litCount;
  t.DistCount = distCount;
  d->FastFixed = FALSE;
  r = BuildFastTables(d, lengths, litCount, lengths + litCount, distCount, &t.Fast);
  if (r == RESULT_OK) r = DecodeCodes(d, t);
  TableEntry* tables[] = {t.Dist, t.Lit};
  for (TableEntry* table : tables) ReleaseTable(d, table);
  d->RoomUsed = mark;
  return r;
}

// The decoder's memory, one decode at a time: the window and the room. Uninitialised data costs
// the program file nothing.
static struct {
  BYTE Window[WINDOW_BYTES];
  TableEntry Room[TABLE_ROOM];
} Memory;
// What goes on from one stream to the next: the pointers into Memory and the
// fixed block's tables at the start of the room. Input is set while a decode
// runs.
static DecoderState Kept;

int DecodePackedStream(BufferedFile* input, BufferedFile* output) {
  DecoderState* d = &Kept;
#if defined(__GNUC__)
  // The state's address is taken once and travels in a register: were it
  // known to the optimiser, every member would be reached through an address
  // of its own that the program file has to relocate.
  __asm__("" : "+r"(d));
#endif
  if (d->Input) return DECODE_NO_MEMORY;  // called again from inside a decode
  if (!d->Window) {
    d->Window = Memory.Window;
    d->Room = Memory.Room;
  }
  // Matches that reach before the output's start read zeros.
  if (d->FrontUsed) memset(d->Window, 0, WINDOW_SIZE);
  d->FrontUsed = FALSE;
  d->Input = input;
  d->Output = output;
  d->BitBuffer = 0;
  d->BitCount = 0;
  d->InputEnded = FALSE;
  d->Out = d->Pending = d->Window + WINDOW_SIZE;
  d->KeepsWindow = output->Capacity == WINDOW_SIZE && output->Count == 0;
  d->Held = nullptr;

  int r;
  UINT header;
  do {
    if ((r = GetBits(d, 4, &header)) != 0) break;
    switch (header & 7) {
      case 5: r = DecodeFixedBlock(d); break;
      case 6: r = DecodeDynamicBlock(d); break;
      case 7: r = DecodeStoredBlock(d); break;
      default: r = DECODE_BAD_BLOCK; break;
    }
  } while (r == RESULT_OK && !(header & 8));

  // The last whole window ends in the stream's buffer, where the stream
  // would have kept it: it fits the empty buffer, so nothing is written here.
  if (d->Held) WriteBuffered(output, d->Held, WINDOW_SIZE);
  WORD tail = (WORD)(d->Out - d->Pending);
  if (r == RESULT_OK && tail && WriteBuffered(output, d->Pending, tail) != 0) r = RESULT_STOPPED;
  d->Input = nullptr;
  return r;
}
