#include "engine/shared_count.h"
#include "common/registry_keys.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/shared_dlls.h"
#include "engine/journal.h"
#include "engine/journal_rules.h"
#include "engine/placement.h"

// 'S' texts: the files this run's record marks counted.
static TrailerList marks;
// 'C' texts: the files this run adds its count to, each led by '1' when the
// file was there before the run wrote it, '0' otherwise.
static TrailerList pending;
// 'U' texts: the value before the run's increment (8 hex digits, or
// "--------" for none) followed by the path.
static TrailerList undo;
static BOOL createdKey;

void CountSharedFile(const char* path, BOOL existed) {
  if (HasTrailerText(&marks, TRAILER_COUNTED, path)) return;
  if (EarlierRecordCounted(path)) {
    LogText(LOG_COUNTED_EARLIER, path);
    AddTrailerText(&marks, TRAILER_COUNTED, path);
    return;
  }
  char* entry = AllocScratch(PATH_SIZE + 2);
  if (!entry) return;
  wsprintfA(entry, "%c%s", existed ? '1' : '0', path);
  if (AddTrailerText(&pending, 'C', entry)) AddTrailerText(&marks, TRAILER_COUNTED, path);
  FreeScratch(entry);
}

// The undo entry of path: its count now, before the run's increment.
static BOOL NoteUndo(const char* path, char* entry) {
  DWORD count = 0;
  if (ReadSharedCount(path, &count)) wsprintfA(entry, "%08lx%s", (unsigned long)count, path);
  else wsprintfA(entry, "--------%s", path);
  return AddTrailerText(&undo, 'U', entry);
}

static DWORD HexValue(const char* text) {
  DWORD value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    value = value * 16 + (DWORD)(c >= 'a' ? c - 'a' + 10 : c - '0');
  }
  return value;
}

// The undo entries under the journal's key as "Counts" (a multi-string),
// flushed before the first count is written: the next start puts them back
// after a kill before the commit. Without a journal there is no key.
static void JournalUndo() {
  HKEY key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, JOURNAL_KEY, KEY_SET_VALUE, &key)) return;
  HGLOBAL block = nullptr;
  BYTE* list = (BYTE*)AllocGlobalBlock(&block, undo.Size + 2);
  if (!list || (CopyMemory(list, undo.Texts, undo.Size), list[undo.Size] = list[undo.Size + 1] = 0,
                SetValue(key, "Counts", REG_MULTI_SZ, list, undo.Size + 1) != ERROR_SUCCESS) ||
      RegFlushKey(key) != ERROR_SUCCESS)
    LogText(LOG_COUNTS_NOT_JOURNALLED);
  FreeGlobalBlock(&block);
  RegCloseKey(key);
}

void ApplySharedCounts() {
  char* entry = AllocScratch(PATH_SIZE + 16);
  if (!entry) return;
  // The undo first: a value written without it could not be taken back.
  DWORD noted = 0;
  for (DWORD at = 0; pending.Texts && at < pending.Size; at += (DWORD)lstrlenA(pending.Texts + at) + 1, ++noted)
    if (!NoteUndo(pending.Texts + at + 2, entry)) break;
  if (noted) JournalUndo();
  DWORD at = 0, back = 0;
  for (DWORD i = 0; i < noted; ++i) {
    const char* path = pending.Texts + at + 2;
    const char* old = undo.Texts + back + 1;
    BOOL existed = pending.Texts[at + 1] == '1';
    at += (DWORD)lstrlenA(pending.Texts + at) + 1;
    back += (DWORD)lstrlenA(undo.Texts + back) + 1;
    // There before, without a count: an unknown user.
    DWORD count = old[0] == '-' ? (existed ? 1 : 0) : HexValue(old);
    BOOL created = FALSE;
    if (WriteSharedCount(path, count + 1, &created))
      LogText(LOG_SHARED_COUNT, path, (unsigned long)(count + 1));
    else
      LogText(LOG_COUNT_NOT_WRITTEN, path);
    createdKey |= created;
  }
  for (DWORD a = at; a < pending.Size; a += (DWORD)lstrlenA(pending.Texts + a) + 1)
    LogText(LOG_COUNT_NOT_WRITTEN, pending.Texts + a + 2);
  FreeScratch(entry);
}

// Puts back one count from its undo entry.
static void PutBack(const char* entry) {
  const char* path = entry + 8;
  BOOL restored = entry[0] == '-' ? DeleteSharedCount(path) : WriteSharedCount(path, HexValue(entry), nullptr);
  LogText(restored ? LOG_COUNT_PUT_BACK : LOG_COUNT_NOT_PUT_BACK, path);
}

void RestoreJournalledSharedCounts(HKEY key, const JournalRoots* roots) {
  HGLOBAL block = nullptr;
  DWORD type = 0, size = 0;
  if (QueryValue(key, "Counts", &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ) return;
  char* list = (char*)AllocGlobalBlock(&block, size + 2);
  if (list && QueryValue(key, "Counts", &type, list, &size) == ERROR_SUCCESS) {
    list[size] = list[size + 1] = 0;
    for (char* text = list; *text; text += lstrlenA(text) + 1) {
      // Only a count of a file that the run may have placed.
      if (text[0] == 'U' && lstrlenA(text) > 9 && JournalTargetAllowed(roots, text + 9)) PutBack(text + 1);
      else LogText(LOG_COUNT_NOT_RUNS, text);
    }
    // The key, when the run made it: nobody else's counts are in it.
    DeleteSharedCountsKeyIfEmpty();
  }
  FreeGlobalBlock(&block);
}

BOOL AddSharedCountMarks(TrailerList* list) {
  BOOL complete = TRUE;
  for (DWORD at = 0; marks.Texts && at < marks.Size; at += (DWORD)lstrlenA(marks.Texts + at) + 1)
    complete &= AddTrailerText(list, TRAILER_COUNTED, marks.Texts + at + 1);
  return complete;
}

void UndoSharedCounts() {
  for (DWORD at = 0; undo.Texts && at < undo.Size; at += (DWORD)lstrlenA(undo.Texts + at) + 1)
    PutBack(undo.Texts + at + 1);
  if (createdKey) DeleteSharedCountsKeyIfEmpty();
  ForgetSharedCounts();
}

void ForgetSharedCounts() {
  FreeTrailerList(&marks);
  FreeTrailerList(&pending);
  FreeTrailerList(&undo);
  createdKey = FALSE;
}
