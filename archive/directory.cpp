#include "archive/directory.h"
#include "archive/integrity.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/setup_state.h"

DWORD RecordTailOffset(const BYTE* r) {
  DWORD n = (DWORD)lstrlenA(RecordName(r));
  return RecordHasVersion(r) ? 16 + n : 8 + n;
}

DWORD RecordFileVersionMS(const BYTE* r) {
  return RecordHasVersion(r) ? ReadU32(r + 8 + lstrlenA(RecordName(r))) : 0;
}

DWORD RecordFileVersionLS(const BYTE* r) {
  return RecordHasVersion(r) ? ReadU32(r + 12 + lstrlenA(RecordName(r))) : 0;
}

DWORD RecordDataOffset(const BYTE* r) { return ReadU32(r + RecordTailOffset(r) + 2); }
DWORD RecordPackedSize(const BYTE* r) { return ReadU32(r + RecordTailOffset(r) + 6); }

DWORD RecordSizeFor(WORD flags, DWORD nameLength) {
  return ((flags & RF_VERSION_FIELDS) ? 28 : 20) + nameLength;
}

DWORD WriteDirectoryRecord(BYTE* out, WORD flags, WORD sizeKB, const char* name, DWORD versionMS,
                           DWORD versionLS, DWORD dataOffset, DWORD packedSize) {
  DWORD n = (DWORD)lstrlenA(name);
  DWORD length = RecordSizeFor(flags, n);
  for (DWORD i = 0; i < length; ++i) out[i] = 0;
  WriteU16(out, (WORD)length);
  WriteU16(out + 2, flags);
  WriteU16(out + 4, sizeKB);
  for (DWORD i = 0; i < n; ++i) out[6 + i] = (BYTE)name[i];
  DWORD v = 8 + n;
  if (flags & RF_VERSION_FIELDS) {
    WriteU32(out + 8 + n, versionMS);
    WriteU32(out + 12 + n, versionLS);
    v = 16 + n;
  }
  WriteU16(out + v, 1);
  WriteU32(out + v + 2, dataOffset);
  WriteU32(out + v + 6, packedSize);
  WriteU16(out + v + 10, 0);
  return length;
}

BOOL IsSafeRecordName(const char* name, DWORD length) {
  if (length == 0 || length > MAX_RECORD_NAME) return FALSE;
  DWORD componentStart = 0;
  for (DWORD i = 0; i <= length; ++i) {
    char c = i < length ? name[i] : '\\';
    if (c == ':' || c == '/') return FALSE;
    if (c != '\\') continue;
    if (i == componentStart) return FALSE;  // leading, doubled or trailing backslash
    // Windows drops trailing dots and spaces from a component, so a component
    // made of nothing else (".", "..", "...", ". ") names this directory or
    // its parent rather than a new entry.
    BOOL dotsAndSpacesOnly = TRUE;
    for (DWORD k = componentStart; k < i; ++k)
      if (name[k] != '.' && name[k] != ' ') dotsAndSpacesOnly = FALSE;
    if (dotsAndSpacesOnly) return FALSE;
    if (IsDeviceName(name + componentStart, i - componentStart)) return FALSE;
    componentStart = i + 1;
  }
  return TRUE;
}

BOOL CheckArchiveDirectory(const BYTE* block, DWORD size, WORD count) {
  DWORD at = 0;
  for (WORD i = 0; i < count; ++i) {
    if (at > size || size - at < 6) return FALSE;  // no room for the fixed fields
    const BYTE* r = block + at;
    DWORD length = RecordLength(r);
    if (length > size - at) return FALSE;
    DWORD n = 0;
    while (6 + n < length && r[6 + n]) ++n;
    if (6 + n >= length) return FALSE;  // Name not terminated inside the record
    if (length < RecordSizeFor(RecordFlags(r), n)) return FALSE;
    if (!IsSafeRecordName(RecordName(r), n)) return FALSE;
    at += length;
  }
  return TRUE;
}

BOOL CheckSetupDirectory(const BYTE* block, DWORD size, WORD count) {
  if (!CheckArchiveDirectory(block, size, count)) return FALSE;
  // The run-time mark belongs to the installed uninstaller's copy: a setup
  // file that carries it would have the installation take its records for
  // files already written.
  const BYTE* r = block;
  for (WORD i = 0; i < count; ++i, r = NextRecord(r))
    if (RecordFlags(r) & RF_INSTALLED) return FALSE;
  return TRUE;
}

int LoadArchiveDirectory() {
  FreeGlobalBlock(&State.ArchiveBlock);
  State.ArchiveDirectory = nullptr;
  // Only what the bytes say makes the file damaged; a file that is not open
  // or cannot be read is a read error, and a block that cannot be had is want
  // of memory.
  HFILE file = State.SetupFileHandle;
  if (file == HFILE_ERROR) return ERR_READ;
  DWORD size = HeaderDirectorySize();
  int result = ERR_READ;
  BYTE* block = nullptr;
  if (_llseek(file, (LONG)HeaderDirectoryOffset(), FILE_BEGIN) != HFILE_ERROR) {
    block = (BYTE*)AllocGlobalBlock(&State.ArchiveBlock, size);
    long got = block ? _hread(file, block, (long)size) : 0;
    if (!block) result = ERR_NO_MEMORY;
    else if (got == (long)size) result = RESULT_OK;
    else if (got != HFILE_ERROR) result = ERR_DAMAGED;  // the file ends inside the directory
  }
  if (result == RESULT_OK && !CheckSetupDirectory(block, size, HeaderEntryCount())) result = ERR_DAMAGED;
  if (result == RESULT_OK) result = CheckSetupIntegrity(file, block, size, HeaderEntryCount(), HeaderDirectoryOffset());
  if (result != RESULT_OK) {
    FreeGlobalBlock(&State.ArchiveBlock);
    return result;
  }
  State.ArchiveDirectory = block;
  return RESULT_OK;
}
