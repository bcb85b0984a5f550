// Writing one archive entry as a file: create the target (asking the user
// what to do when that fails, and making the directories that the name
// carries), then decode the entry's packed stream into it.
//
// Results beyond the usual 0 / -1 / decoder result / 37:
// - 38 ("Invalid directory!") when directory + name do not fit the 260-byte
//   path buffers. Nothing is tried and nothing is shown here; the caller's
//   error report then tells the user that the chosen directory cannot be
//   used, which is the one thing the user can change. 35 would be reported
//   with the setup file's path (ReportError inserts ErrorPath) and blame the
//   wrong file.
// - 37 when a prompt could not be shown (the message box gave 0): the box
//   fails for want of memory, ours or the system's, and decoding into a
//   target that was never created is not an option.
// - -1 when the output stream's final write was cancelled at its retry
//   prompt: the file is incomplete and the user chose to stop.
// - 34 when the setup file cannot be positioned at the entry's data.
// - 44 when the packed stream does not match the CRC-32 that its record
//   carries (or the file ends inside it).
#include "archive/extract.h"
#include "archive/buffered_file.h"
#include "archive/crc32.h"
#include "archive/integrity.h"
#include "archive/decoder.h"
#include "archive/directory.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/run_ledger.h"
#include "common/setup_state.h"
#include "common/messages.h"
#include "resources/string_ids.h"

namespace {

const WORD kStreamCapacity = 32768;
const DWORD kUnlimitedBudget = 0xFFFFFFFF;
const int kTargetTooLong = MSG_INVALID_DIRECTORY;

// The answers of the failure path; kNoAnswer means "ask with message 35".
const int kNoAnswer = -1;

// Makes the directories named by the directory part of name, below directory,
// one level at a time. Returns IDRETRY when the last directory that had to be
// made was made, kNoAnswer when making it failed or nothing was missing, and 0
// when there is no memory for the work buffer.
//
// Each level is tested by making it the current directory, so the current
// directory ends up at the deepest level that already existed.
int MakeDirectoryChain(const char* name, const char* directory) {
  char* path = AllocScratch(PATH_SIZE);
  if (!path) return 0;
  lstrcpyA(path, directory);
  int length = lstrlenA(path);
  BOOL attempted = FALSE, made = FALSE;
  int partStart = 0;
  for (int i = 0; name[i]; ++i) {
    if (name[i] != '\\') continue;
    // The part runs from the previous backslash (included) up to this one.
    for (int k = partStart; k < i; ++k) path[length++] = name[k];
    path[length] = 0;
    partStart = i;
    if (SetCurrentDirectoryA(path)) continue;
    attempted = TRUE;
    made = LedgerChange(LEDGER_FOLDER_TO_MAKE, path) && _mkdir(path) == 0;
    if (made) LedgerChange(LEDGER_FOLDER_MADE, path);
  }
  FreeScratch(path);
  return attempted && made ? IDRETRY : kNoAnswer;
}

}  // namespace

// Decodes at most budget bytes of the setup file into target. With crc, the
// stream must match it: what the decoder did not need is read too, since the
// stored value covers all budget bytes.
static int DecodeStream(HFILE target, HFILE setupFile, DWORD budget, const DWORD* crc) {
  BufferedFile* input = OpenBufferedFile(setupFile, kStreamCapacity, budget, FALSE);
  BufferedFile* output = OpenBufferedFile(target, kStreamCapacity, 0, TRUE);
  HGLOBAL tableBlock = nullptr;
  const DWORD* table = crc ? CreateCrc32Table(&tableBlock) : nullptr;
  int result = ERR_NO_MEMORY;
  if (input && output && (table || !crc)) {
    input->CrcTable = table;
    result = DecodePackedStream(input, output);
    if (crc && result == RESULT_OK) {
      int read;
      do {
        input->Count = 0;
        read = FillBuffer(input);
      } while (read == 0);
      // Flipped bits inside a coded run or a stored block decode without
      // error: only the stored value sees them. A file that ends inside the
      // stream is damaged too.
      if (read == STREAM_CANCELLED) result = RESULT_STOPPED;
      else if (input->Budget != 0 || input->Crc != *crc) result = ERR_DAMAGED;
    }
  }
  // The close writes what the decoder left buffered; a cancelled final write
  // means the file is incomplete, so a decode that succeeded must not say so.
  int closed = CloseBufferedFile(output);
  // A retry prompt that could not be shown is want of memory, not the user's
  // choice, although the decoder saw it as a cancelled read or write.
  if (CloseBufferedFile(input) == STREAM_NO_PROMPT || closed == STREAM_NO_PROMPT) result = ERR_NO_MEMORY;
  else if (result == RESULT_OK && closed != 0) result = RESULT_STOPPED;
  FreeGlobalBlock(&tableBlock);
  return result;
}

int DecodeEntry(HFILE target, HFILE setupFile) { return DecodeStream(target, setupFile, kUnlimitedBudget, nullptr); }

int ExtractEntry(const char* name, const BYTE* record, const char* directory) {
  if (lstrlenA(directory) + lstrlenA(name) > PATH_SIZE - 1) return kTargetTooLong;
  lstrcpyA(State.TargetPath, directory);
  lstrcatA(State.TargetPath, name);

  // Whether the target was there matters only when its creation fails (for
  // which prompt to show): probed then, not before every file, since each
  // lookup of a missing name makes Wine read its whole folder.
  int existed = -1;

  BOOL hasBackslash = FALSE;
  for (const char* p = name; *p; ++p)
    if (*p == '\\') hasBackslash = TRUE;

  HFILE target;
  for (;;) {
    BOOL allowed = LedgerChange(LEDGER_FILE_TO_CREATE, State.TargetPath);
    target = allowed ? _lcreat(State.TargetPath, 0) : HFILE_ERROR;
    if (target != HFILE_ERROR) {
      LedgerChange(LEDGER_FILE_CREATED, State.TargetPath);
      break;
    }
    int answer = kNoAnswer;
    if (existed < 0) {
      HFILE probe = _lopen(State.TargetPath, OF_READ);
      existed = probe != HFILE_ERROR;
      if (existed) _lclose(probe);
    }
    if (existed) {
      answer = AskAbortRetryIgnore(State.ProgressWindow, MSG_WRITE_PROTECTED, State.TargetPath);
    } else if (hasBackslash) {
      answer = MakeDirectoryChain(name, directory);
      if (answer == 0) return ERR_NO_MEMORY;
    }
    if (answer == kNoAnswer) answer = AskRetryCancel(State.ProgressWindow, MSG_WRITE_ERROR, State.TargetPath);
    switch (answer) {
      case IDRETRY: continue;
      case IDIGNORE: return RESULT_OK;  // the old file stays as it was
      case IDABORT:
      case IDCANCEL: return RESULT_STOPPED;
      default: return ERR_NO_MEMORY;  // the box could not be shown
    }
  }

  // A stream with its CRC in the record is read to its PackedSize and no
  // further (a signature may follow the last one); one without is decoded
  // as far as it goes, as setup files built before the values always were.
  DWORD crc = 0;
  BOOL checked = RecordStreamCrc(record, &crc);
  int result = RESULT_OK;
  if (_llseek(State.SetupFileHandle, (LONG)RecordDataOffset(record), FILE_BEGIN) == HFILE_ERROR)
    result = ERR_READ;
  if (result == RESULT_OK)
    result = DecodeStream(target, State.SetupFileHandle, checked ? RecordPackedSize(record) : kUnlimitedBudget,
                          checked ? &crc : nullptr);
  // The record also knows the size in KB: a stream that decodes to another
  // size is damaged, not installed.
  if (result == RESULT_OK) {
    LONG size = _llseek(target, 0, FILE_CURRENT);
    if (size == HFILE_ERROR || ((DWORD)size + 1023) / 1024 != RecordSizeKB(record)) result = DECODE_INVALID;
  }
  _lclose(target);
  return result;
}
