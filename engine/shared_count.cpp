#include "engine/shared_count.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/shared_dlls.h"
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
    LogLine("Counted by an earlier installation into this folder: %s", path);
    AddTrailerText(&marks, TRAILER_COUNTED, path);
    return;
  }
  char* entry = AllocScratch(PATH_SIZE + 2);
  if (!entry) return;
  wsprintfA(entry, "%c%s", existed ? '1' : '0', path);
  if (AddTrailerText(&pending, 'C', entry)) AddTrailerText(&marks, TRAILER_COUNTED, path);
  FreeScratch(entry);
}

static void AddCount(const char* path, BOOL existed, char* entry) {
  DWORD count = 0;
  BOOL had = ReadSharedCount(path, &count);
  if (had) wsprintfA(entry, "%08lx%s", (unsigned long)count, path);
  else wsprintfA(entry, "--------%s", path);
  if (!had) count = existed ? 1 : 0;  // there before, without a count: an unknown user
  BOOL created = FALSE;
  // The undo first: a value written without it could not be taken back.
  if (AddTrailerText(&undo, 'U', entry) && WriteSharedCount(path, count + 1, &created))
    LogLine("Shared count of %s: %lu", path, (unsigned long)(count + 1));
  else
    LogLine("The shared count of %s cannot be written: the removal will keep the file", path);
  createdKey |= created;
}

void ApplySharedCounts() {
  char* entry = AllocScratch(PATH_SIZE + 16);
  if (!entry) return;
  for (DWORD at = 0; pending.Texts && at < pending.Size; at += (DWORD)lstrlenA(pending.Texts + at) + 1)
    AddCount(pending.Texts + at + 2, pending.Texts[at + 1] == '1', entry);
  FreeScratch(entry);
}

BOOL AddSharedCountMarks(TrailerList* list) {
  BOOL complete = TRUE;
  for (DWORD at = 0; marks.Texts && at < marks.Size; at += (DWORD)lstrlenA(marks.Texts + at) + 1)
    complete &= AddTrailerText(list, TRAILER_COUNTED, marks.Texts + at + 1);
  return complete;
}

static DWORD HexValue(const char* text) {
  DWORD value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    value = value * 16 + (DWORD)(c >= 'a' ? c - 'a' + 10 : c - '0');
  }
  return value;
}

void UndoSharedCounts() {
  for (DWORD at = 0; undo.Texts && at < undo.Size; at += (DWORD)lstrlenA(undo.Texts + at) + 1) {
    const char* entry = undo.Texts + at + 1;
    const char* path = entry + 8;
    BOOL restored = entry[0] == '-' ? DeleteSharedCount(path) : WriteSharedCount(path, HexValue(entry), nullptr);
    LogLine(restored ? "Shared count of %s put back" : "The shared count of %s cannot be put back", path);
  }
  if (createdKey) DeleteSharedCountsKeyIfEmpty();
  ForgetSharedCounts();
}

void ForgetSharedCounts() {
  FreeTrailerList(&marks);
  FreeTrailerList(&pending);
  FreeTrailerList(&undo);
  createdKey = FALSE;
}
