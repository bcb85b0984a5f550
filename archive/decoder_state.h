// What the packed-stream decoder's files share: the decoder's state for one
// decode and its limits. Only the decoder includes this.
#pragma once
#include "archive/decoder.h"

struct BufferedFile;

enum {
  WINDOW_SIZE = 32768,
  // Output between two moves: this many windows behind the first 32 KB.
  WINDOW_CHUNKS = 7,
  // Room behind the window being filled: at least FAST_MAX_BYTES_WRITTEN
  // (checked below).
  WINDOW_SLACK = 512,
  WINDOW_BYTES = WINDOW_SIZE + WINDOW_CHUNKS * WINDOW_SIZE + WINDOW_SLACK,
  // Room for the decoding tables behind the window, in entries: the fixed
  // tables and a dynamic block's two pairs of tables take about 3,000. A code
  // set that needs more (only incomplete ones do) gets a block of its own.
  TABLE_ROOM = 6144,
  MAX_LITLEN_CODES = 286,
  MAX_DISTANCE_CODES = 30,
  CODE_LENGTH_CODES = 19,
  MAX_TABLE_CODES = 288,
  // The fast loop runs only while this many bytes are left in the input
  // buffer: at least FAST_MAX_BYTES_READ (checked below), so that every load
  // of a turn that begins stays inside the buffered data. A larger reserve
  // hands over to the plain loop earlier: at every end of a 32 KB buffer the
  // plain loop decodes what lies within twice the reserve, and builds its
  // tables for that block.
  FAST_INPUT_RESERVE = 24,
  // The fast loop relies on these widths: a literal and the next lookup, or
  // a length code with its extra bits from the primary table, and the
  // longest code with its extra bits after one link, fit the bits of one
  // refill. Every decodable code set has them (a complete set of at most 288
  // codes has a code of at most 8 bits, so its primary table is at most the
  // requested width).
  // The plain loop's tables are at most 9 and 6 wide: their widths decide
  // how many bits it asks the input for. The fast loop reads from the middle
  // of the buffer and gets tables of its own, exactly 10 and 8 wide, so that
  // fewer codes need a link and the index masks are constants.
  PLAIN_LIT_BITS = 9,
  PLAIN_DIST_BITS = 6,
  FAST_LIT_BITS = 10,
  FAST_DIST_BITS = 8,
  // The code-length codes have at most 7 bits; the fast path's table for
  // them is exactly that wide.
  LENGTH_CODE_BITS = 7,
  // The format's widths that the fast loop's margins rest on.
  MAX_MATCH_LENGTH = 258,
  MAX_CODE_BITS = 15,
  MAX_LENGTH_EXTRA_BITS = 5,
  MAX_DISTANCE_EXTRA_BITS = 13,
  MAX_CODE_LENGTH_EXTRA_BITS = 7,
  // The fast loop's bit buffer is a machine word: 4 bytes in the shipped
  // 32-bit program, 8 in the 64-bit host builds (fuzzers, benchmarks).
  FAST_MIN_WORD_BITS = 32,
  FAST_MAX_WORD_BYTES = 8,
  // A refill leaves at least a word less one byte of bits counted (and every
  // bit of the word is the stream's, also those above the count).
  FAST_MIN_REFILLED_BITS = FAST_MIN_WORD_BITS - 8,
  // One turn of the code loop refills at most three times (after the length
  // code, after the distance's one link, and at its end, behind a literal or
  // the distance; a 64-bit buffer skips some). Each refill loads one word and
  // advances by less than a word, so a turn reads fewer bytes than three
  // words from where it began.
  FAST_MAX_REFILLS = 3,
  FAST_MAX_BYTES_READ = FAST_MAX_REFILLS * FAST_MAX_WORD_BYTES,
  // One turn writes one literal or one longest match; the match copy stores
  // whole words, at most five past its end (the bound keeps a byte to spare).
  FAST_COPY_OVERRUN_WORDS = 5,
  FAST_MAX_BYTES_WRITTEN = 1 + MAX_MATCH_LENGTH + FAST_COPY_OVERRUN_WORDS * FAST_MAX_WORD_BYTES,
  // Internal result of the code loops: the block's end-of-block code was read.
  BLOCK_DONE = 0x100,
  // Internal result of the fast loop: the plain loop must go on.
  HAND_OVER = 0x101,
};

static_assert(FAST_INPUT_RESERVE >= FAST_MAX_BYTES_READ, "a turn of the fast loop reads past the input reserve");
static_assert(WINDOW_SLACK >= FAST_MAX_BYTES_WRITTEN, "a turn of the fast loop writes past the window's slack");
// A primary-table literal and the index of the entry after it lie in the
// word that the last refill loaded: the next entry is looked up while the
// refill behind the literal loads.
static_assert(2 * FAST_LIT_BITS <= FAST_MIN_WORD_BITS, "a literal and the next lookup exceed one loaded word");
// The longest length code with its extra bits, from the primary table or
// after one link, fits one refill.
static_assert(MAX_CODE_BITS + MAX_LENGTH_EXTRA_BITS <= FAST_MIN_REFILLED_BITS, "a length code exceeds one refill");
// The distance's entry is looked up behind the longest length code before
// the refill, from the bits that the last refill loaded.
static_assert(MAX_CODE_BITS + MAX_LENGTH_EXTRA_BITS + FAST_DIST_BITS <= FAST_MIN_WORD_BITS,
              "the distance lookup after a length code runs past the loaded word");
// A literal after a link, and the next lookup behind it.
static_assert(MAX_CODE_BITS + FAST_LIT_BITS <= FAST_MIN_WORD_BITS,
              "a linked literal and the next lookup exceed one loaded word");
// After a link, the longest code's rest with its extra bits fits one refill.
static_assert(MAX_CODE_BITS - FAST_DIST_BITS + MAX_DISTANCE_EXTRA_BITS <= FAST_MIN_REFILLED_BITS,
              "a linked distance code exceeds one refill");
// The longest distance code with its extra bits, and the next lookup behind
// it: the bits that a 64-bit buffer must hold before it skips its refill.
static_assert(MAX_CODE_BITS + MAX_DISTANCE_EXTRA_BITS + FAST_LIT_BITS <= 64 - 8,
              "a 64-bit refill cannot hold a distance and the next lookup");
// Between the distance's refill and the next code's lookup at most a primary
// distance code and its extra bits, or a link's rest and its extra bits, are
// taken; the lookup's index still lies in the word that the refill loaded.
static_assert(FAST_DIST_BITS + MAX_DISTANCE_EXTRA_BITS + FAST_LIT_BITS <= FAST_MIN_WORD_BITS,
              "the next lookup after a distance runs past the loaded word");
static_assert(MAX_CODE_BITS - FAST_DIST_BITS + MAX_DISTANCE_EXTRA_BITS + FAST_LIT_BITS <= FAST_MIN_WORD_BITS,
              "the next lookup after a linked distance runs past the loaded word");
// The code-length loop takes one code and its extra bits per refill.
static_assert(LENGTH_CODE_BITS + MAX_CODE_LENGTH_EXTRA_BITS <= FAST_MIN_REFILLED_BITS,
              "a code-length code exceeds one refill");

struct DecoderState {
  BufferedFile* Input;
  BufferedFile* Output;
  DWORD BitBuffer;   // bits above BitCount are zero
  int BitCount;      // negative once more bits were consumed than the input held
  BOOL InputEnded;   // no more bytes: missing bits read as zeros
  BYTE* Window;      // WINDOW_BYTES; the first 32 KB are the zeros before the output
  BYTE* Out;         // next output byte
  BYTE* Pending;     // first output byte not yet written: a window starts here
  // With an output stream whose empty buffer is a window wide, whole windows
  // are written from the window itself; Held is the last one, not yet
  // written, which the stream would still hold in its buffer.
  BOOL KeepsWindow;
  const BYTE* Held;
  BOOL FrontUsed;    // output reached the window's first 32 KB: clear them before the next stream
  TableEntry* Room;  // TABLE_ROOM entries behind the window
  UINT RoomUsed;
  TableEntry* FixedLit;
  TableEntry* FixedDist;
  UINT FixedLitBits;
  UINT FixedDistBits;
  BOOL FastFixed;  // the fast loop's tables are the fixed block's
};

// The fast loop's tables, at addresses known when the program is linked: a
// 32-bit build has too few registers to keep two table pointers in them.
// Complete code sets always fit; a block whose tables do not is decoded by
// the plain loop.
enum { FAST_LIT_ROOM = 2048, FAST_DIST_ROOM = 1024 };
extern TableEntry DecoderFastLit[FAST_LIT_ROOM];
extern TableEntry DecoderFastDist[FAST_DIST_ROOM];

extern const WORD DecoderBitMask[17];

// Decodes codes with the tables DecoderFastLit and DecoderFastDist (every
// distance code invalid in a block without them) until the
// end of the block (BLOCK_DONE), invalid data (1), the input reserve or the
// end of the window being filled (HAND_OVER). No stream call is made there.
int DecodeCodesFast(DecoderState* d);

// Decodes code-length codes into lengths[*next] up to `total` while the input
// reserve lasts, with a table LENGTH_CODE_BITS wide, and stops before a code
// that the plain loop must judge: an unused one, or a repeat past `total`.
// *next and *previous (the last length, which code 16 repeats) go on from
// where it stopped; lengths has a word of room behind `total`. No stream call
// is made here.
void DecodeLengthsFast(DecoderState* d, const TableEntry* table, BYTE* lengths, UINT total, UINT* next,
                       BYTE* previous);
