// The decoder's fast paths, built for speed rather than size: the code loop
// decodes most of every stream, the code-length loop most block headers.
// Both run in the middle of a large input buffer with a word-sized bit
// buffer loaded straight from the stream's bytes, and hand their unused
// whole bytes back when they leave.
#include <string.h>
#include "archive/buffered_file.h"
#include "archive/decoder_state.h"
#include "common/results.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast loop loads the bit buffer with little-endian word reads"
#endif

// Defined here, with the fast loop: the setup program links this file
// without link-time optimisation, and the optimised rest refers to it.
const WORD DecoderBitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
#define BitMask DecoderBitMask

// Uninitialised: this file is built without -fdata-sections, with which GCC
// would put them into initialised data and so into the program file.
TableEntry DecoderFastLit[FAST_LIT_ROOM];
TableEntry DecoderFastDist[FAST_DIST_ROOM];

typedef size_t BitWord;
static const UINT WORD_BITS = sizeof(BitWord) * 8;

static inline BitWord LoadWord(const BYTE* p) {
  BitWord v;
  memcpy(&v, p, sizeof v);
  return v;
}

static inline void CopyWord(BYTE* to, const BYTE* from) {
  BitWord v;
  memcpy(&v, from, sizeof v);
  memcpy(to, &v, sizeof v);
}

// Fills the bit buffer to at least WORD_BITS - 8 bits from the stream's
// bytes, as REFILL below does.
static inline void Refill(BitWord* bb, UINT* bits, const BYTE** in) {
  *bb |= LoadWord(*in) << (*bits & (WORD_BITS - 1));
  *in += (WORD_BITS - 1 - (BYTE)*bits) >> 3;
  *bits |= WORD_BITS - 8;
}

// Hands the whole bytes not consumed back to the input stream and leaves the
// rest in the decoder's bit buffer. The clamp keeps the stream's pointers
// inside the current buffer when the plain loop held whole bytes of an
// earlier one.
static inline void GiveBack(DecoderState* d, const BYTE* start, const BYTE* in, BitWord bb, UINT bits) {
  BufferedFile* input = d->Input;
  bits = (BYTE)bits;
  UINT unread = bits >> 3;
  UINT taken = (UINT)(in - start);
  if (unread > taken) unread = taken;
  in -= unread;
  bits -= unread * 8;
  d->BitBuffer = (DWORD)(bb & (((BitWord)1 << bits) - 1));
  d->BitCount = (int)bits;
  input->Count -= (DWORD)(in - start);
  input->Cursor = (BYTE*)in;
}

void DecodeLengthsFast(DecoderState* d, const TableEntry* table, BYTE* lengths, UINT total, UINT* next,
                       BYTE* previous) {
  const BYTE* const start = d->Input->Cursor;
  const BYTE* const stop = start + d->Input->Count - FAST_INPUT_RESERVE;
  const BYTE* in = start;
  BitWord bb = d->BitBuffer;
  UINT bits = (UINT)d->BitCount;
  UINT i = *next;
  BYTE last = *previous;
  while (i < total && in < stop) {
    // A code and its extra bits take at most 14 bits.
    Refill(&bb, &bits, &in);
    TableEntry e = table[bb & ((1u << LENGTH_CODE_BITS) - 1)];
    if (e & TABLE_INVALID) break;
    UINT symbol = EntryValue(e);
    UINT codeBits = EntryConsumes(e);
    if (symbol < 16) {
      bb >>= codeBits;
      bits -= codeBits;
      lengths[i++] = last = (BYTE)symbol;
      continue;
    }
    UINT extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
    UINT repeat = (UINT)((bb >> codeBits) & ((1u << extraBits) - 1)) + (symbol == 18 ? 11 : 3);
    if (repeat > total - i) break;
    bb >>= codeBits + extraBits;
    bits -= codeBits + extraBits;
    BYTE value = symbol == 16 ? last : 0;
    // Whole words: the stores past the repeat's end fall on lengths still to
    // come or on the caller's room behind the last one.
    BitWord v = (BitWord)0x0101010101010101ull * value;
    BYTE* to = lengths + i;
    i += repeat;
    do {
      memcpy(to, &v, sizeof v);
      to += sizeof v;
    } while (to < lengths + i);
    last = value;
  }
  GiveBack(d, start, in, bb, bits);
  *next = i;
  *previous = last;
}

// Decodes codes until the end of the block, invalid data, the input reserve
// or the end of the window being filled. No stream call is made here.
int DecodeCodesFast(DecoderState* d) {
  TableEntry* const lit = DecoderFastLit;
  TableEntry* const dist = DecoderFastDist;
  BufferedFile* input = d->Input;
  const BYTE* const start = input->Cursor;
  const BYTE* const stop = start + input->Count - FAST_INPUT_RESERVE;
  const BYTE* in = start;
  BitWord bb = d->BitBuffer;
  UINT bits = (UINT)d->BitCount;
  BYTE* out = d->Out;
  BYTE* const outLimit = d->Pending + WINDOW_SIZE;
  const BitWord litMask = ((BitWord)1 << FAST_LIT_BITS) - 1;
  const BitWord distMask = ((BitWord)1 << FAST_DIST_BITS) - 1;
  int result = HAND_OVER;
  TableEntry e;

  // Fills the bit buffer to at least WORD_BITS - 8 bits; afterwards every bit
  // of it is the stream's, also those above the count. Bits above the count
  // may already hold the stream's next bits; or-ing the same bits again is
  // harmless.
  // Only the low byte of bits counts: the entries' low bytes are what they
  // consume, and subtracting whole entries leaves garbage above it. The
  // count is below WORD_BITS, so the whole bytes it holds are its bits 3 up
  // to the word's width, and the pointer moves by the whole bytes missing
  // (a form that needs no second scratch register on a 32-bit machine).
#define REFILL()                                                         \
  do {                                                                   \
    bb |= LoadWord(in) << (bits & (WORD_BITS - 1));                      \
    in += (WORD_BITS / 8 - 1) - ((bits >> 3) & (WORD_BITS / 8 - 1));     \
    bits |= WORD_BITS - 8;                                               \
  } while (0)
  // One shift takes a code and its extra bits.
  // The entry's low byte is its count (bits 5-7 are zero): shifting by that
  // byte needs no mask.
#define CONSUME(entry)                 \
  do {                                 \
    bb >>= (BYTE)(entry);              \
    bits -= (entry);                   \
  } while (0)
  // The extra bits' value, from the bit buffer as it was before CONSUME.
#define EXTRA(saved, entry) \
  ((UINT)((saved) & (((BitWord)1 << EntryConsumes(entry)) - 1)) >> EntryCodeBits(entry))

  REFILL();
  e = lit[bb & litMask];
  while (in < stop && out < outLimit) {
    // At the top of a turn the bit buffer was refilled after the last bits
    // were taken, and e is the entry of the next code.
    if (e & TABLE_LITERAL) {
      // The next entry is looked up from the bits left behind the literal
      // while the refill loads the word after them.
      CONSUME(e);
      BYTE literal = (BYTE)EntryValue(e);
      e = lit[bb & litMask];
      REFILL();
      *out++ = literal;
      continue;
    }
    // The bits as they were before the code: its extra bits are there.
    BitWord saved = bb;
    CONSUME(e);
    if (e & TABLE_EXCEPTIONAL) {
      if (!EntryIsLink(e)) goto exceptional;
      // A link took its table's width; its sub-table's entry takes the
      // code's rest with the extra bits: at most 20 bits in all.
      do {
        TableEntry link = e;
        e = lit[EntryValue(link) + (bb & BitMask[EntryCodeBits(link)])];
        saved = bb;
        CONSUME(e);
      } while ((e & TABLE_EXCEPTIONAL) && EntryIsLink(e));
      if (e & TABLE_LITERAL) {
        BYTE literal = (BYTE)EntryValue(e);
        e = lit[bb & litMask];
        REFILL();
        *out++ = literal;
        continue;
      }
      if (e & TABLE_EXCEPTIONAL) goto exceptional;
    }
    {
      UINT len = EntryValue(e) + EXTRA(saved, e);
      // The distance's entry is looked up before the refill, so that the two
      // loads overlap: at most 20 bits of a length code were taken since the
      // last refill, and every bit of the loaded word is still there. The
      // longest distance code with its extra bits takes 28 bits, and the
      // next code's entry is looked up with FAST_LIT_BITS more.
      e = dist[bb & distMask];
      if (WORD_BITS < 64 || (BYTE)bits < 28 + FAST_LIT_BITS) REFILL();
      if (e & TABLE_EXCEPTIONAL) {
        while ((e & TABLE_EXCEPTIONAL) && EntryIsLink(e)) {
          TableEntry link = e;
          CONSUME(link);
          if (WORD_BITS < 64) REFILL();
          e = dist[EntryValue(link) + (bb & BitMask[EntryCodeBits(link)])];
        }
        if (e & TABLE_INVALID) {
          result = DECODE_INVALID;
          goto leave;
        }
      }
      saved = bb;
      CONSUME(e);
      UINT distance = EntryValue(e) + EXTRA(saved, e);
      // The next code's entry is fetched before the copy: at most 21 bits
      // were taken since the refill (8 and 13 extra bits from the primary
      // table, or a link's 8, a refill, then 7 and 13).
      e = lit[bb & litMask];
      REFILL();

      // The 32 KB behind out are always there; the stores may run up to
      // five words past the match's end, into bytes that are not history.
      // Most matches are shorter than five words: one well-predicted branch
      // then covers the whole copy.
      BYTE* to = out;
      const BYTE* from = out - distance;
      out += len;
      if (distance >= sizeof(BitWord)) {
        // Word by word, in order: every word's source was written before.
        CopyWord(to, from);
        CopyWord(to + sizeof(BitWord), from + sizeof(BitWord));
        CopyWord(to + 2 * sizeof(BitWord), from + 2 * sizeof(BitWord));
        CopyWord(to + 3 * sizeof(BitWord), from + 3 * sizeof(BitWord));
        CopyWord(to + 4 * sizeof(BitWord), from + 4 * sizeof(BitWord));
        to += 5 * sizeof(BitWord);
        from += 5 * sizeof(BitWord);
        while (to < out) {
          CopyWord(to, from);
          CopyWord(to + sizeof(BitWord), from + sizeof(BitWord));
          to += 2 * sizeof(BitWord);
          from += 2 * sizeof(BitWord);
        }
      } else if (distance == 1) {
        BitWord v = (BitWord)0x0101010101010101ull * *from;
        memcpy(to, &v, sizeof v);
        memcpy(to + sizeof(BitWord), &v, sizeof v);
        memcpy(to + 2 * sizeof(BitWord), &v, sizeof v);
        to += 3 * sizeof(BitWord);
        while (to < out) {
          memcpy(to, &v, sizeof v);
          memcpy(to + sizeof(BitWord), &v, sizeof v);
          to += 2 * sizeof(BitWord);
        }
      } else {
        // A word stored at to holds `distance` right bytes: the source's
        // first ones, which precede to. Step by the distance.
        do {
          CopyWord(to, from);
          to += distance;
          from += distance;
        } while (to < out);
      }
    }
  }

  goto leave;
  // The end of the block (its code taken) or an invalid code (nothing taken).
exceptional:
  result = (e & TABLE_INVALID) ? (int)DECODE_INVALID : (int)BLOCK_DONE;
leave:
  GiveBack(d, start, in, bb, bits);
  d->Out = out;
  return result;
#undef REFILL
#undef CONSUME
#undef EXTRA
}

