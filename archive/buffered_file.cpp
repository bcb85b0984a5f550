// Buffered input and output over an open file handle, with retry prompts.
#include "archive/buffered_file.h"
#include "archive/crc32.h"
#include <string.h>
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/messages.h"
#include "resources/string_ids.h"

static const UINT kRetryStyle = MB_ICONWARNING | MB_RETRYCANCEL;

BufferedFile* OpenBufferedFile(HFILE handle, WORD capacity, DWORD budget, BOOL isOutput) {
  BufferedFile* stream = (BufferedFile*)LocalAlloc(LMEM_ZEROINIT, sizeof(BufferedFile));
  if (!stream) return nullptr;
  stream->Handle = handle;
  stream->IsOutput = isOutput ? 1 : 0;
  DWORD size = capacity == 0 ? 32768 : capacity;
  if (size < 4) size = 4;
  if (size > 65530) size = 65530;
  stream->Buffer = (BYTE*)AllocGlobalBlock(&stream->BufferBlock, size + 4);
  if (!stream->Buffer) {
    LocalFree((HLOCAL)stream);
    return nullptr;
  }
  stream->Count = 0;
  stream->Capacity = size;
  stream->Cursor = stream->Buffer;
  stream->Budget = budget;
  return stream;
}

int FillBuffer(BufferedFile* stream) {
  if (stream->Count != 0) return 0;
  if (stream->Budget == 0) return STREAM_END;
  stream->Cursor = stream->Buffer;
  stream->Count = 0;
  UINT request = stream->Capacity < stream->Budget ? stream->Capacity : stream->Budget;
  for (;;) {
    UINT got = _lread(stream->Handle, stream->Buffer, request);
    stream->Count = got;
    if (got == 0) return STREAM_END;
    // HFILE_ERROR is 0xFFFF as a 16-bit value, above any request.
    if ((WORD)got <= (WORD)request) {
      stream->Budget -= got;
      if (stream->CrcTable) stream->Crc = UpdateCrc32(stream->CrcTable, stream->Crc, stream->Buffer, got);
      return 0;
    }
    int answer = ShowMessageText(State.MainWindow, MSG_READ_ERROR, State.ErrorPath, kRetryStyle);
    if (answer != IDRETRY) {
      stream->Count = 0;
      if (answer == 0) stream->PromptFailed = 1;
      return STREAM_CANCELLED;
    }
  }
}

int WriteBlock(BufferedFile* stream, const BYTE* data, WORD count) {
  for (;;) {
    UINT written = _lwrite(stream->Handle, (LPCSTR)data, count);
    if (written == count) return 0;
    // A short write left part of the block in the file: step back over it so
    // that a retry puts the whole block where it belongs instead of behind
    // the fragment.
    if (written != (UINT)HFILE_ERROR && written != 0)
      _llseek(stream->Handle, -(LONG)written, FILE_CURRENT);
    int answer = ShowMessageText(State.MainWindow, MSG_WRITE_ERROR, State.TargetPath, kRetryStyle);
    if (answer != IDRETRY) {
      if (answer == 0) stream->PromptFailed = 1;
      return STREAM_CANCELLED;
    }
  }
}

int FlushBuffer(BufferedFile* stream) {
  WORD count = (WORD)stream->Count;
  if (count == 0) return 0;
  // Given up or written, the block is done with: the close must not write
  // it, and ask, again.
  int r = WriteBlock(stream, stream->Buffer, count);
  stream->Count = 0;
  stream->Cursor = stream->Buffer;
  return r;
}

int WriteBuffered(BufferedFile* stream, const BYTE* data, WORD length) {
  DWORD remaining = length;
  while (remaining) {
    if (stream->Count >= stream->Capacity) {
      int r = FlushBuffer(stream);
      if (r != 0) return r;
    }
    DWORD room = stream->Capacity - stream->Count;
    DWORD n = room < remaining ? room : remaining;
    memcpy(stream->Cursor, data, n);
    stream->Cursor += n;
    stream->Count += n;
    data += n;
    remaining -= n;
  }
  return 0;
}

int CloseBufferedFile(BufferedFile* stream) {
  if (!stream) return 0;
  int result = stream->IsOutput ? FlushBuffer(stream) : 0;
  if (stream->PromptFailed) result = STREAM_NO_PROMPT;
  FreeGlobalBlock(&stream->BufferBlock);
  LocalFree((HLOCAL)stream);
  return result;
}
