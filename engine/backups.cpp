// Backups of files that this run overwrites, so that a rollback can put the
// old files back. Each entry of the list is "backup|target".
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/placement.h"
#include "engine/replace_list.h"

static HGLOBAL backupBlock = nullptr;
static char* backupList = nullptr;
static char lastBackup[PATH_SIZE];

// Splits "backup|target" in a copy; returns the target part.
static char* SplitEntry(char* entry) {
  for (char* p = entry; *p; ++p) {
    if (*p == '|') {
      *p = 0;
      return p + 1;
    }
  }
  return entry + lstrlenA(entry);
}

int BackupBeforeOverwrite(const char* target) {
  lastBackup[0] = 0;
  if (GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES) return RESULT_OK;  // nothing to keep
  char* entry = AllocScratch(2 * PATH_SIZE + 2);
  char* directory = AllocScratch(PATH_SIZE);
  int result = ERR_NO_MEMORY;
  if (entry && directory) {
    // The backup lives beside its file, so putting it back is a rename.
    lstrcpyA(directory, target);
    for (int i = lstrlenA(directory) - 1; i >= 0 && directory[i] != '\\'; --i) directory[i] = 0;
    result = ERR_WRITE;
    if (GetTempFileNameA(directory, "bak", 0, lastBackup) && CopyFileA(target, lastBackup, FALSE)) {
      lstrcpyA(entry, lastBackup);
      lstrcatA(entry, "|");
      lstrcatA(entry, target);
      result = AddToStringList(&backupBlock, &backupList, entry);
    }
    if (result != RESULT_OK && lastBackup[0]) {
      DeleteFileA(lastBackup);
      lastBackup[0] = 0;
    }
  }
  FreeScratch(directory);
  FreeScratch(entry);
  // A file that cannot be read cannot be overwritten either: its extraction
  // will ask the user, so no backup is not a reason to stop here.
  return result == ERR_WRITE ? RESULT_OK : result;
}

// The extraction did not touch the file after all: the backup is not needed.
void DropLastBackup() {
  if (!lastBackup[0]) return;
  DeleteFileA(lastBackup);
  // The list keeps the entry; restoring a missing backup does nothing.
  lastBackup[0] = 0;
}

static void ForEachBackup(BOOL restore) {
  if (!backupBlock) return;
  char* entry = AllocScratch(2 * PATH_SIZE + 2);
  if (!entry) return;
  for (char* e = backupList; *e; e += lstrlenA(e) + 1) {
    lstrcpynA(entry, e, 2 * PATH_SIZE + 2);
    char* target = SplitEntry(entry);
    if (GetFileAttributesA(entry) == INVALID_FILE_ATTRIBUTES) continue;
    if (!restore || !MoveFileExA(entry, target, MOVEFILE_REPLACE_EXISTING)) DeleteFileA(entry);
  }
  FreeScratch(entry);
}

void RestoreBackups() { ForEachBackup(TRUE); }
void DeleteBackups() { ForEachBackup(FALSE); }
