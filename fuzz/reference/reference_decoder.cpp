// Packed-stream decoder. Two loops decode a block's codes: the plain one takes
// every byte through TakeByte and handles buffer ends, window wraps and the
// end of the input; the fast one runs in the middle of a large input buffer
// with a word-sized bit buffer loaded straight from the stream's bytes. The
// fast loop hands its unused whole bytes back when it leaves, so which bytes
// are read from the file, what is written and what is returned do not depend
// on which loop did the work.
#include "reference/reference_decoder.h"
#include <string.h>
#include "archive/buffered_file.h"
#include "common/memory.h"
#include "common/results.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast loop loads the bit buffer with little-endian word reads"
#endif

enum {
  WINDOW_SIZE = 32768,
  WINDOW_MASK = WINDOW_SIZE - 1,
  WINDOW_BYTES = WINDOW_SIZE + 8,
  MAX_MATCH = 258,
  MAX_CODE_BITS = 16,
  MAX_TABLE_CODES = 288,
  MAX_LITLEN_CODES = 286,
  MAX_DISTANCE_CODES = 30,
  CODE_LENGTH_CODES = 19,
  // The fast loop runs only while this many bytes are left in the input
  // buffer. The word loads of one turn of the loop look at most 24 bytes
  // ahead of where the turn began, so the reserve keeps every load inside
  // the buffered data.
  FAST_INPUT_RESERVE = 64,
  // The fast loop runs while the window has room for two literals and a
  // longest match before its end, so that it never has to write the window.
  FAST_WINDOW_LIMIT = WINDOW_SIZE - MAX_MATCH - 2,
  // Internal result of the code loops: the block's end-of-block code was read.
  BLOCK_DONE = 0x100,
  // Internal result of the fast loop: the plain loop must go on.
  HAND_OVER = 0x101,
};

// Index 29 and 30 stand for literal/length symbols 286 and 287, which only the
// fixed code contains and no block may use.
static const WORD LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const BYTE LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, REFERENCE_OP_INVALID, REFERENCE_OP_INVALID};
static const WORD DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const BYTE DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const BYTE CodeLengthOrder[CODE_LENGTH_CODES] = {18, 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
static const WORD BitMask[MAX_CODE_BITS + 1] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                                0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// ---------------------------------------------------------------------------
// Table building

int ReferenceBuildDecodingTable(const BYTE* lengths, UINT n, UINT simple, const WORD* base, const BYTE* extra,
                       UINT lookupBits, ReferenceTableEntry** table, UINT* tableBits) {
  *table = nullptr;
  *tableBits = 0;
  if (n > MAX_TABLE_CODES) return DECODE_INVALID;

  UINT count[MAX_CODE_BITS + 1];
  memset(count, 0, sizeof count);
  for (UINT i = 0; i < n; ++i) {
    if (lengths[i] > MAX_CODE_BITS) return DECODE_INVALID;
    ++count[lengths[i]];
  }
  if (count[0] == n) return RESULT_OK;

  UINT shortest = 1;
  while (count[shortest] == 0) ++shortest;
  UINT longest = MAX_CODE_BITS;
  while (count[longest] == 0) --longest;
  UINT widthLimit = lookupBits;
  if (widthLimit < shortest) widthLimit = shortest;
  if (widthLimit > longest) widthLimit = longest;

  // Over-subscription is refused before anything is allocated; what is left
  // at the longest length decides between complete and incomplete.
  int unused = 1;
  for (UINT k = 1; k <= longest; ++k) {
    unused = (unused << 1) - (int)count[k];
    if (unused < 0) return DECODE_BAD_BLOCK;
  }

  // Symbols in canonical order: by length, then by value.
  WORD next[MAX_CODE_BITS + 1];
  next[1] = 0;
  for (UINT k = 1; k < MAX_CODE_BITS; ++k) next[k + 1] = (WORD)(next[k] + count[k]);
  WORD sorted[MAX_TABLE_CODES];
  for (UINT i = 0; i < n; ++i)
    if (lengths[i]) sorted[next[lengths[i]]++] = (WORD)i;

  // A table never reaches past the end-of-block code, so the last code of a
  // stream is read without looking at bits behind it.
  UINT endBits = n > 256 ? (UINT)lengths[256] : (UINT)MAX_CODE_BITS;

  // The tables on the path of the current code, primary table at level 0.
  ReferenceTableEntry* levelTable[MAX_CODE_BITS + 1];
  UINT levelStart[MAX_CODE_BITS + 1];   // code bits indexed by the levels above
  UINT levelWidth[MAX_CODE_BITS + 1];
  UINT levelPrefix[MAX_CODE_BITS + 1];  // those bits of every code in the table
  int level = -1;
  ReferenceTableEntry* primary = nullptr;
  ReferenceTableEntry* lastBlock = nullptr;
  UINT code = 0;  // the current code, bit-reversed: first bit read in bit 0
  UINT nextSorted = 0;

  for (UINT k = shortest; k <= longest; ++k) {
    for (UINT remaining = count[k]; remaining > 0; --remaining) {
      UINT symbol = sorted[nextSorted++];

      while (level > 0 && (code & BitMask[levelStart[level]]) != levelPrefix[level]) --level;

      while (level < 0 || k > levelStart[level] + levelWidth[level]) {
        UINT start = level < 0 ? 0 : levelStart[level] + levelWidth[level];
        UINT limit = longest - start;
        if (limit > widthLimit) limit = widthLimit;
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
            if (free <= count[start + width]) break;
            free -= count[start + width];
          }
        }
        if (start < endBits && start + width > endBits) width = endBits - start;

        UINT size = 1u << width;
        ReferenceTableEntry* block = (ReferenceTableEntry*)LocalAlloc(LMEM_FIXED, (size + 1) * sizeof(ReferenceTableEntry));
        if (!block) {
          ReferenceFreeDecodingTable(primary);
          return DECODE_NO_MEMORY;
        }
        block->Op = 0;
        block->Bits = 0;
        block->Value = 0;
        block->Link = nullptr;
        ReferenceTableEntry* t = block + 1;
        if (lastBlock) lastBlock->Link = t;
        else primary = t;
        lastBlock = block;
        // Codes fill every entry of a complete set; only unused code space
        // needs marking.
        if (unused) {
          for (UINT i = 0; i < size; ++i) {
            t[i].Op = REFERENCE_OP_INVALID;
            t[i].Bits = 0;
            t[i].Value = 0;
            t[i].Link = nullptr;
          }
        }
        if (level >= 0) {
          ReferenceTableEntry* parent = levelTable[level] + ((code >> levelStart[level]) & BitMask[levelWidth[level]]);
          parent->Op = (BYTE)(REFERENCE_OP_LITERAL + width);
          parent->Bits = (BYTE)levelWidth[level];
          parent->Value = 0;
          parent->Link = t;
        }
        ++level;
        levelTable[level] = t;
        levelStart[level] = start;
        levelWidth[level] = width;
        levelPrefix[level] = code & BitMask[start];
      }

      ReferenceTableEntry entry;
      entry.Bits = (BYTE)(k - levelStart[level]);
      entry.Link = nullptr;
      if (symbol < simple) {
        entry.Op = symbol < 256 ? REFERENCE_OP_LITERAL : REFERENCE_OP_END_OF_BLOCK;
        entry.Value = (WORD)symbol;
      } else {
        entry.Op = extra[symbol - simple];
        entry.Value = base[symbol - simple];
      }
      UINT step = 1u << entry.Bits;
      UINT size = 1u << levelWidth[level];
      for (UINT i = (code >> levelStart[level]) & (step - 1); i < size; i += step) levelTable[level][i] = entry;

      // The next canonical code: add one at the last bit of the k-bit code,
      // which in the reversed form carries from bit k - 1 downwards.
      UINT bit = 1u << (k - 1);
      while (code & bit) bit >>= 1;
      code = bit ? (code & (bit - 1)) | bit : 0;
    }
  }

  *table = primary;
  *tableBits = levelWidth[0];
  return unused != 0 && longest > 1 ? DECODE_INVALID : RESULT_OK;
}

void ReferenceFreeDecodingTable(ReferenceTableEntry* table) {
  while (table) {
    ReferenceTableEntry* block = table - 1;
    table = block->Link;
    LocalFree((HLOCAL)block);
  }
}

// ---------------------------------------------------------------------------
// Decoder state for one decode

namespace {
struct Decoder {
  BufferedFile* Input;
  BufferedFile* Output;
  DWORD BitBuffer;   // bits above BitCount are zero
  int BitCount;      // negative once more bits were consumed than the input held
  BOOL InputEnded;   // no more bytes: missing bits read as zeros
  UINT WindowPos;
  BYTE* Window;
  HGLOBAL WindowBlock;
  ReferenceTableEntry* FixedLit;
  ReferenceTableEntry* FixedDist;
  UINT FixedLitBits;
  UINT FixedDistBits;
};
}  // namespace

// Makes n bits available, or as many as the input still has. Fails only for a
// read that the user cancelled.
static inline int NeedBits(Decoder* d, int n) {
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
static inline int DropBits(Decoder* d, int n) {
  d->BitBuffer >>= n;
  d->BitCount -= n;
  return d->BitCount < 0 ? DECODE_INVALID : RESULT_OK;
}

static inline int GetBits(Decoder* d, int n, UINT* value) {
  int r = NeedBits(d, n);
  if (r) return r;
  *value = d->BitBuffer & BitMask[n];
  return DropBits(d, n);
}

static int DecodeSymbol(Decoder* d, const ReferenceTableEntry* table, UINT bits, const ReferenceTableEntry** found) {
  int r = NeedBits(d, (int)bits);
  if (r) return r;
  const ReferenceTableEntry* e = table + (d->BitBuffer & BitMask[bits]);
  while (e->Op > REFERENCE_OP_LITERAL) {
    if (e->Op == REFERENCE_OP_INVALID) return DECODE_INVALID;
    if ((r = DropBits(d, e->Bits)) != 0) return r;
    UINT subBits = e->Op - REFERENCE_OP_LITERAL;
    if ((r = NeedBits(d, (int)subBits)) != 0) return r;
    e = e->Link + (d->BitBuffer & BitMask[subBits]);
  }
  if ((r = DropBits(d, e->Bits)) != 0) return r;
  *found = e;
  return RESULT_OK;
}

static inline int PutByte(Decoder* d, BYTE c) {
  d->Window[d->WindowPos++] = c;
  if (d->WindowPos == WINDOW_SIZE) {
    d->WindowPos = 0;
    if (WriteBuffered(d->Output, d->Window, WINDOW_SIZE) != 0) return RESULT_STOPPED;
  }
  return RESULT_OK;
}

// ---------------------------------------------------------------------------
// The fast loop

typedef size_t BitWord;
static const UINT WORD_BITS = sizeof(BitWord) * 8;

static inline BitWord LoadWord(const BYTE* p) {
  BitWord v;
  memcpy(&v, p, sizeof v);
  return v;
}

static inline void Copy8(BYTE* to, const BYTE* from) {
  unsigned long long v;
  memcpy(&v, from, 8);
  memcpy(to, &v, 8);
}

static inline void Copy4(BYTE* to, const BYTE* from) {
  DWORD v;
  memcpy(&v, from, 4);
  memcpy(to, &v, 4);
}

// Copies len bytes forward, with the result of a byte-by-byte copy: when the
// source lies less than len bytes behind, the most recent bytes repeat.
// Never writes past to + len: the bytes there are still history.
static inline void CopyRun(BYTE* to, const BYTE* from, UINT len) {
  ptrdiff_t gap = to - from;
  if (gap >= 8 || gap >= (ptrdiff_t)len || -gap >= (ptrdiff_t)len) {
    // A block of 8 never reads a byte that this copy has yet to write; the
    // last block may overlap the one before it and rewrites final bytes.
    if (len >= 8) {
      do {
        Copy8(to, from);
        to += 8;
        from += 8;
        len -= 8;
      } while (len >= 8);
      if (len) Copy8(to + len - 8, from + len - 8);
      return;
    }
    if (len >= 4) {
      Copy4(to, from);
      Copy4(to + len - 4, from + len - 4);
      return;
    }
  } else if (gap == 1) {
    memset(to, *from, len);
    return;
  } else if (gap > 1) {
    // A repeated pattern. Once its first `step` bytes are in place, a source
    // a multiple of the period and at least 8 bytes behind gives the same
    // bytes and lets the copy move 8 bytes at a time. The last block may
    // only reach back over bytes of this copy, hence the 8 bytes more.
    UINT step = (UINT)gap;
    while (step < 8) step += (UINT)gap;
    if (len >= step + 8) {
      for (UINT i = 0; i < step; ++i) to[i] = from[i];
      to += step;
      len -= step;
      from = to - step;
      while (len >= 8) {
        Copy8(to, from);
        to += 8;
        from += 8;
        len -= 8;
      }
      if (len) Copy8(to + len - 8, from + len - 8);
      return;
    }
  }
  while (len--) *to++ = *from++;
}

// Decodes codes until the end of the block, invalid data, the input reserve
// or a window position from which a longest match could reach the window's
// end. No stream call is made here.
static int DecodeCodesFast(Decoder* d, const ReferenceTableEntry* lit, UINT litBits, const ReferenceTableEntry* dist, UINT distBits) {
  BufferedFile* input = d->Input;
  const BYTE* const start = input->Cursor;
  const BYTE* const stop = start + input->Count - FAST_INPUT_RESERVE;
  const BYTE* in = start;
  BitWord bb = d->BitBuffer;
  UINT bits = (UINT)d->BitCount;
  BYTE* const window = d->Window;
  BYTE* out = window + d->WindowPos;
  BYTE* const outLimit = window + FAST_WINDOW_LIMIT;
  const BitWord litMask = BitMask[litBits];
  const BitWord distMask = BitMask[distBits];
  int result = HAND_OVER;

  // Fills the bit buffer to at least WORD_BITS - 8 bits. Bits above the count
  // may already hold the stream's next bits; or-ing the same bits again is
  // harmless.
#define REFILL()                                  \
  do {                                            \
    bb |= LoadWord(in) << bits;                   \
    in += (WORD_BITS - 1 - bits) >> 3;            \
    bits |= WORD_BITS - 8;                        \
  } while (0)
#define CONSUME(n) \
  do {             \
    bb >>= (n);    \
    bits -= (n);   \
  } while (0)

  while (in < stop && out < outLimit) {
    REFILL();
    const ReferenceTableEntry* e = lit + (bb & litMask);
    UINT op = e->Op;
    if (op == REFERENCE_OP_LITERAL) {
      // Literals found in the primary table take at most 9 bits each: a
      // 32-bit buffer still holds the index for one more lookup, a 64-bit
      // one for two more.
      CONSUME(e->Bits);
      *out++ = (BYTE)e->Value;
      e = lit + (bb & litMask);
      op = e->Op;
      if (op == REFERENCE_OP_LITERAL) {
        CONSUME(e->Bits);
        *out++ = (BYTE)e->Value;
        if (WORD_BITS < 64) continue;
        e = lit + (bb & litMask);
        op = e->Op;
        if (op == REFERENCE_OP_LITERAL) {
          CONSUME(e->Bits);
          *out++ = (BYTE)e->Value;
          continue;
        }
      }
      // The bits that e was found with stay where they are.
      REFILL();
    }
    while (op > REFERENCE_OP_LITERAL) {
      if (op == REFERENCE_OP_INVALID) {
        result = DECODE_INVALID;
        goto leave;
      }
      CONSUME(e->Bits);
      e = e->Link + (bb & BitMask[op - REFERENCE_OP_LITERAL]);
      op = e->Op;
    }
    CONSUME(e->Bits);
    if (op == REFERENCE_OP_LITERAL) {
      *out++ = (BYTE)e->Value;
      continue;
    }
    if (op == REFERENCE_OP_END_OF_BLOCK) {
      result = BLOCK_DONE;
      goto leave;
    }
    {
      UINT len = e->Value + (UINT)(bb & BitMask[op]);
      CONSUME(op);
      if (!dist) {
        result = DECODE_INVALID;
        goto leave;
      }
      // A 64-bit buffer still holds the longest distance code with its extra
      // bits here; a 32-bit one is topped up before each of the two.
      if (WORD_BITS < 64 && bits < 15) REFILL();
      e = dist + (bb & distMask);
      op = e->Op;
      while (op > REFERENCE_OP_LITERAL) {
        if (op == REFERENCE_OP_INVALID) {
          result = DECODE_INVALID;
          goto leave;
        }
        CONSUME(e->Bits);
        e = e->Link + (bb & BitMask[op - REFERENCE_OP_LITERAL]);
        op = e->Op;
      }
      CONSUME(e->Bits);
      if (WORD_BITS < 64 && bits < 13) REFILL();
      UINT distance = e->Value + (UINT)(bb & BitMask[op]);
      CONSUME(op);

      if (distance <= (UINT)(out - window)) {
        CopyRun(out, out - distance, len);
      } else {
        // The source starts in the part of the window written before the
        // last wrap, and may run on into its beginning.
        const BYTE* from = out + WINDOW_SIZE - distance;
        UINT tail = (UINT)(window + WINDOW_SIZE - from);
        if (tail >= len) {
          CopyRun(out, from, len);
        } else {
          CopyRun(out, from, tail);
          CopyRun(out + tail, window, len - tail);
        }
      }
      out += len;
    }
  }

leave:
  // Give back the whole bytes not consumed. The plain loop never holds a
  // whole unconsumed byte of an earlier buffer when this loop starts, so
  // everything given back lies in the current buffer; the clamp keeps the
  // stream's pointers inside it whatever the tables did.
  {
    UINT unread = bits >> 3;
    UINT taken = (UINT)(in - start);
    if (unread > taken) unread = taken;
    in -= unread;
    bits -= unread * 8;
  }
  d->BitBuffer = (DWORD)(bb & (((BitWord)1 << bits) - 1));
  d->BitCount = (int)bits;
  input->Count -= (DWORD)(in - start);
  input->Cursor = (BYTE*)in;
  d->WindowPos = (UINT)(out - window);
  return result;
#undef REFILL
#undef CONSUME
}

// ---------------------------------------------------------------------------
// Blocks

// Decodes a block's codes up to its end-of-block code: 0, 1, or -1.
static int DecodeCodes(Decoder* d, const ReferenceTableEntry* lit, UINT litBits, const ReferenceTableEntry* dist, UINT distBits) {
  for (;;) {
    if (d->Input->Count >= FAST_INPUT_RESERVE * 2 && d->WindowPos < FAST_WINDOW_LIMIT) {
      int r = DecodeCodesFast(d, lit, litBits, dist, distBits);
      if (r == BLOCK_DONE) return RESULT_OK;
      if (r != HAND_OVER) return r;
      continue;
    }

    const ReferenceTableEntry* e;
    int r = DecodeSymbol(d, lit, litBits, &e);
    if (r) return r;
    if (e->Op == REFERENCE_OP_LITERAL) {
      if ((r = PutByte(d, (BYTE)e->Value)) != 0) return r;
      continue;
    }
    if (e->Op == REFERENCE_OP_END_OF_BLOCK) return RESULT_OK;

    UINT extraBits;
    if ((r = GetBits(d, e->Op, &extraBits)) != 0) return r;
    UINT len = e->Value + extraBits;
    if (!dist) return DECODE_INVALID;
    if ((r = DecodeSymbol(d, dist, distBits, &e)) != 0) return r;
    if ((r = GetBits(d, e->Op, &extraBits)) != 0) return r;
    UINT from = (d->WindowPos - e->Value - extraBits) & WINDOW_MASK;
    while (len--) {
      if ((r = PutByte(d, d->Window[from])) != 0) return r;
      from = (from + 1) & WINDOW_MASK;
    }
  }
}

static int DecodeStoredBlock(Decoder* d) {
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
      if (n > WINDOW_SIZE - d->WindowPos) n = WINDOW_SIZE - d->WindowPos;
      memcpy(d->Window + d->WindowPos, input->Cursor, n);
      input->Cursor += n;
      input->Count -= n;
      len -= n;
      d->WindowPos += n;
      if (d->WindowPos == WINDOW_SIZE) {
        d->WindowPos = 0;
        if (WriteBuffered(d->Output, d->Window, WINDOW_SIZE) != 0) return RESULT_STOPPED;
      }
      continue;
    }
    UINT c;
    if ((r = GetBits(d, 8, &c)) != 0) return r;
    if ((r = PutByte(d, (BYTE)c)) != 0) return r;
    --len;
  }
  return RESULT_OK;
}

static int DecodeFixedBlock(Decoder* d) {
  if (!d->FixedLit) {
    BYTE lengths[MAX_TABLE_CODES];
    UINT i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    int r = ReferenceBuildDecodingTable(lengths, 288, 257, LengthBase, LengthExtra, 7, &d->FixedLit, &d->FixedLitBits);
    if (r) {
      ReferenceFreeDecodingTable(d->FixedLit);
      d->FixedLit = nullptr;
      return r;
    }
    for (i = 0; i < MAX_DISTANCE_CODES; ++i) lengths[i] = 5;
    // The 30 five-bit codes leave two unused: result 1 is expected here.
    r = ReferenceBuildDecodingTable(lengths, MAX_DISTANCE_CODES, 0, DistanceBase, DistanceExtra, 5, &d->FixedDist,
                           &d->FixedDistBits);
    if (r > DECODE_INVALID) {
      ReferenceFreeDecodingTable(d->FixedLit);
      d->FixedLit = nullptr;
      return r;
    }
  }
  return DecodeCodes(d, d->FixedLit, d->FixedLitBits, d->FixedDist, d->FixedDistBits);
}

static int DecodeDynamicBlock(Decoder* d) {
  UINT hlit, hdist, hclen;
  int r;
  if ((r = GetBits(d, 5, &hlit)) != 0 || (r = GetBits(d, 5, &hdist)) != 0 || (r = GetBits(d, 4, &hclen)) != 0)
    return r;
  UINT litCount = hlit + 257, distCount = hdist + 1;
  if (litCount > MAX_LITLEN_CODES || distCount > MAX_DISTANCE_CODES) return DECODE_INVALID;

  BYTE lengths[MAX_LITLEN_CODES + MAX_DISTANCE_CODES];
  memset(lengths, 0, CODE_LENGTH_CODES);
  for (UINT i = 0; i < hclen + 4; ++i) {
    UINT len;
    if ((r = GetBits(d, 3, &len)) != 0) return r;
    lengths[CodeLengthOrder[i]] = (BYTE)len;
  }
  ReferenceTableEntry* table;
  UINT tableBits;
  r = ReferenceBuildDecodingTable(lengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES, nullptr, nullptr, 7, &table, &tableBits);
  if (r) {
    ReferenceFreeDecodingTable(table);
    return r;
  }
  if (!table) return DECODE_INVALID;

  UINT total = litCount + distCount;
  UINT i = 0;
  BYTE previous = 0;
  while (i < total) {
    const ReferenceTableEntry* e;
    if ((r = DecodeSymbol(d, table, tableBits, &e)) != 0) break;
    UINT symbol = e->Value;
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
  ReferenceFreeDecodingTable(table);
  if (r) return r;

  ReferenceTableEntry* lit;
  UINT litBits;
  r = ReferenceBuildDecodingTable(lengths, litCount, 257, LengthBase, LengthExtra, 9, &lit, &litBits);
  if (r) {
    ReferenceFreeDecodingTable(lit);
    return r;
  }
  if (!lit) return DECODE_INVALID;
  ReferenceTableEntry* dist;
  UINT distBits;
  r = ReferenceBuildDecodingTable(lengths + litCount, distCount, 0, DistanceBase, DistanceExtra, 6, &dist, &distBits);
  if (r == RESULT_OK) r = DecodeCodes(d, lit, litBits, dist, distBits);
  ReferenceFreeDecodingTable(dist);
  ReferenceFreeDecodingTable(lit);
  return r;
}

int ReferenceDecodePackedStream(BufferedFile* input, BufferedFile* output) {
  Decoder d;
  memset(&d, 0, sizeof d);
  d.Input = input;
  d.Output = output;
  d.Window = (BYTE*)AllocGlobalBlock(&d.WindowBlock, WINDOW_BYTES);
  if (!d.Window) return DECODE_NO_MEMORY;

  int r;
  UINT header;
  do {
    if ((r = GetBits(&d, 4, &header)) != 0) break;
    switch (header & 7) {
      case 5: r = DecodeFixedBlock(&d); break;
      case 6: r = DecodeDynamicBlock(&d); break;
      case 7: r = DecodeStoredBlock(&d); break;
      default: r = DECODE_BAD_BLOCK; break;
    }
  } while (r == RESULT_OK && !(header & 8));

  if (r == RESULT_OK && d.WindowPos && WriteBuffered(output, d.Window, (WORD)d.WindowPos) != 0) r = RESULT_STOPPED;

  ReferenceFreeDecodingTable(d.FixedLit);
  ReferenceFreeDecodingTable(d.FixedDist);
  FreeGlobalBlock(&d.WindowBlock);
  return r;
}
