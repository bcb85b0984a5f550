// What the packed-stream decoder's files share: the decoder's state for one
// decode and its limits. Only the decoder includes this.
#pragma once
#include "archive/decoder.h"

struct BufferedFile;

enum {
  WINDOW_SIZE = 32768,
  // Output between two moves: this many windows behind the first 32 KB.
  WINDOW_CHUNKS = 7,
  // Room behind the window being filled: the fast loop may finish a longest
  // match that starts just before the window's end, and its copy stores up
  // to five words more.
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
  // buffer. The word loads of one turn of the loop look at most 40 bytes
  // ahead of where the turn began, so the reserve keeps every load inside
  // the buffered data.
  FAST_INPUT_RESERVE = 64,
  // The fast loop relies on these widths: two literals or a length code with
  // its extra bits from the primary table, and the longest code with its
  // extra bits after one link, fit the bits of one refill. Every decodable
  // code set has them (a complete set of at most 288 codes has a code of at
  // most 8 bits, so its primary table is at most the requested width).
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
  // Internal result of the code loops: the block's end-of-block code was read.
  BLOCK_DONE = 0x100,
  // Internal result of the fast loop: the plain loop must go on.
  HAND_OVER = 0x101,
};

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
