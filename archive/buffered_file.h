// A buffer between the decoder and an open file handle: input streams read the
// setup file in large chunks, output streams collect bytes and write them in
// large chunks. Read and write failures ask the user whether to retry.
#pragma once
#include "common/platform.h"

struct BufferedFile {
  HFILE Handle;        // owned by the caller
  HGLOBAL BufferBlock; // Capacity + 4 bytes
  BYTE* Buffer;
  BYTE* Cursor;        // next byte to hand out (input) or to fill (output)
  DWORD Capacity;      // 4 to 65530
  DWORD Count;         // input: bytes not yet handed out; output: bytes not yet written
  DWORD Budget;        // input: bytes that may still be read (0xFFFFFFFF: no limit)
  DWORD IsOutput;
  DWORD PromptFailed;  // a retry prompt could not be shown (no memory)
  const DWORD* CrcTable;  // input: when set, Crc is the CRC-32 of every byte read
  DWORD Crc;
};

// STREAM_NO_PROMPT only from CloseBufferedFile: a retry prompt of the
// stream's could not be shown; the reader or writer saw STREAM_CANCELLED.
enum { STREAM_END = -1, STREAM_CANCELLED = -2, STREAM_NO_PROMPT = -3 };

BufferedFile* OpenBufferedFile(HFILE handle, WORD capacity, DWORD budget, BOOL isOutput);
// 0 data available, -1 no more data, -2 read failed and the user cancelled.
int FillBuffer(BufferedFile* stream);
// One byte (0..255), or the negative result of FillBuffer.
inline int TakeByte(BufferedFile* stream) {
  if (stream->Count == 0) {
    int r = FillBuffer(stream);
    if (r != 0) return r;
  }
  --stream->Count;
  return *stream->Cursor++;
}
int WriteBuffered(BufferedFile* stream, const BYTE* data, WORD length);
int FlushBuffer(BufferedFile* stream);
// Writes count bytes from the caller's memory to the stream's file, with the
// retry prompts of FlushBuffer (0 or STREAM_CANCELLED). For a caller that
// keeps a block in place of the stream's buffer while that buffer is empty.
int WriteBlock(BufferedFile* stream, const BYTE* data, WORD count);
// Output: the result of the final flush; STREAM_NO_PROMPT for either kind
// when a prompt of the stream could not be shown. The handle stays open.
// Null gives 0.
int CloseBufferedFile(BufferedFile* stream);
