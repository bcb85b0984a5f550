// Backups of files that this run overwrites, so that a rollback can put the
// old files back. Each entry of the list is "backup|target".
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/placement.h"
#include "engine/replace_list.h"

enum { ENTRY_SIZE = 2 * PATH_SIZE + 2 };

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

// The file was overwritten once already in this run (the plug-in when both
// browsers share a directory): only the first backup holds what was there
// before, and a second one would put this run's copy back.
static BOOL HasBackupFor(const char* target, char* entry) {
  if (!backupBlock) return FALSE;
  for (const char* e = backupList; *e; e += lstrlenA(e) + 1) {
    lstrcpynA(entry, e, ENTRY_SIZE);
    if (lstrcmpiA(SplitEntry(entry), target) == 0) return TRUE;
  }
  return FALSE;
}

int BackupBeforeOverwrite(const char* target) {
  lastBackup[0] = 0;
  if (GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES) return RESULT_OK;  // nothing to keep
  char* entry = AllocScratch(ENTRY_SIZE);
  char* directory = AllocScratch(PATH_SIZE);
  int result = ERR_NO_MEMORY;
  if (entry && directory && HasBackupFor(target, entry)) {
    result = RESULT_OK;
  } else if (entry && directory) {
    // The backup lives beside its file, so putting it back is a rename.
    lstrcpynA(directory, target, PATH_SIZE);
    for (int i = lstrlenA(directory) - 1; i >= 0 && directory[i] != '\\'; --i) directory[i] = 0;
    result = ERR_WRITE;
    if (GetTempFileNameA(directory, "bak", 0, lastBackup) && CopyFileA(target, lastBackup, FALSE)) {
      // Both parts are paths of at most 259 characters.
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
// Its entry, the last one of the list, goes too; otherwise a later backup that
// got the same temporary name would be put back onto this file.
void DropLastBackup() {
  if (!lastBackup[0]) return;
  DeleteFileA(lastBackup);
  char* last = nullptr;
  for (char* e = backupList; e && *e; e += lstrlenA(e) + 1) last = e;
  int length = 0;
  while (last && lastBackup[length] && last[length] == lastBackup[length]) ++length;
  if (last && !lastBackup[length] && last[length] == '|') {
    // The zero bytes behind the last entry end the list, so zeroing it
    // removes it.
    for (char* p = last; *p; ++p) *p = 0;
  }
  lastBackup[0] = 0;
}

static void ForEachBackup(BOOL restore) {
  if (!backupBlock) return;
  char* entry = AllocScratch(ENTRY_SIZE);
  if (!entry) return;
  for (char* e = backupList; *e; e += lstrlenA(e) + 1) {
    lstrcpynA(entry, e, ENTRY_SIZE);
    char* target = SplitEntry(entry);
    if (GetFileAttributesA(entry) == INVALID_FILE_ATTRIBUTES) continue;
    if (!restore || !MoveFileExA(entry, target, MOVEFILE_REPLACE_EXISTING)) DeleteFileA(entry);
  }
  FreeScratch(entry);
  // One installation per process: the list has served its purpose.
  FreeGlobalBlock(&backupBlock);
  backupList = nullptr;
}

void RestoreBackups() { ForEachBackup(TRUE); }
void DeleteBackups() { ForEachBackup(FALSE); }
