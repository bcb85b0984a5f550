// The records of the run's targets. A record is made on the first touch of
// its path and never again: a second write of the same file (both browsers
// sharing a Plugins folder, two names that differ only in case) finds it, so
// the first backup stays the one that holds what was there before, and a
// file that this run created stays one that the rollback deletes.
#include "engine/targets.h"
#include "engine/shared_count.h"
#include "archive/extract.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "common/paths.h"
#include "common/run_ledger.h"
#ifdef SETUP_TEST_SEAMS
#include "common/test_seams.h"
#endif
#include "engine/journal.h"
#include "engine/replace_list.h"

namespace {

enum {
  TR_FOLDER = 0x01,      // a folder this run made
  TR_EXISTED = 0x02,     // the file was there at the first touch
  TR_BACKED_UP = 0x04,   // Backup holds a complete copy of what was there
  TR_OVERWRITE = 0x08,   // journalled as about to be overwritten
  TR_NEW = 0x10,         // journalled as about to be created
  TR_WRITTEN = 0x20,     // this run created the file
  TR_BACKUP_NAMED = 0x40,  // Backup is named (and journalled), maybe not complete
  TR_MADE = 0x80,        // a folder this run made: in the uninstaller's record
};

const DWORD kGrowth = 64;

struct TargetRecord {
  DWORD Hash;
  DWORD Flags;
  char Path[PATH_SIZE];
  char Backup[PATH_SIZE];
};

HGLOBAL recordBlock = nullptr;
TargetRecord* records = nullptr;
DWORD recordCount = 0;
BOOL journalOpen = FALSE;
// Inside ExtractTarget: the extraction's changes are the placement's.
BOOL placing = FALSE;

// A hash of the path in capitals: names that the file system takes for one
// compare equal, and most records are told apart without lstrcmpiA.
// The path is put in capitals in one call, not a call per character: a
// file's target is looked up several times.
DWORD PathHash(const char* path) {
  char upper[PATH_SIZE];
  CopyPath(upper, path);
  CharUpperBuffA(upper, (DWORD)lstrlenA(upper));
  DWORD hash = 2166136261u;
  for (const char* p = upper; *p; ++p) hash = (hash ^ (BYTE)*p) * 16777619u;
  return hash;
}

// The record of path (made full), made with newFlags when there is none and
// add is set; null without memory, or when there is none and add is not set.
TargetRecord* Find(const char* path, DWORD newFlags, BOOL add) {
  char* full = AllocScratch(PATH_SIZE);
  if (!full) return nullptr;
  DWORD length = GetFullPathNameA(path, PATH_SIZE, full, nullptr);
  if (length == 0 || length >= PATH_SIZE) CopyPath(full, path);
  DWORD hash = PathHash(full);
  TargetRecord* found = nullptr;
  // Newest first: the lookups of a file follow its record's making, and a
  // path has one record at most, so the order finds the same one.
  for (DWORD i = recordCount; i-- > 0 && !found;)
    if (records[i].Hash == hash && lstrcmpiA(records[i].Path, full) == 0) found = &records[i];
  if (!found && add) {
    DWORD capacity = recordBlock ? (DWORD)(GlobalSize(recordBlock) / sizeof(TargetRecord)) : 0;
    if (recordCount >= capacity) {
      void* moved = records;
      if (ResizeGlobalBlock(&recordBlock, &moved, (capacity + kGrowth) * sizeof(TargetRecord)) != RESULT_OK) {
        FreeScratch(full);
        return nullptr;
      }
      records = (TargetRecord*)moved;
    }
    found = &records[recordCount++];
    found->Hash = hash;
    found->Flags = newFlags;
    found->Backup[0] = 0;
    lstrcpyA(found->Path, full);
  }
  FreeScratch(full);
  return found;
}

// Names a backup beside its file (so putting it back is a rename) that no
// file has yet, without creating it: the journal must name it first.
BOOL NameBackup(TargetRecord* r) {
  char* directory = AllocScratch(PATH_SIZE);
  if (!directory) return FALSE;
  lstrcpyA(directory, r->Path);
  for (int i = lstrlenA(directory) - 1; i >= 0 && directory[i] != '\\'; --i) directory[i] = 0;
  BOOL named = FALSE;
  UINT start = (UINT)GetTickCount();
  for (UINT n = 0; n < 0x10000 && !named; ++n) {
    UINT unique = (start + n * 7919) & 0xFFFF;
    if (!unique) continue;
    if (!GetTempFileNameA(directory, "bak", unique, r->Backup)) break;
    named = GetFileAttributesA(r->Backup) == INVALID_FILE_ATTRIBUTES;
  }
  FreeScratch(directory);
  if (!named) r->Backup[0] = 0;
  return named;
}

BOOL PrepareRecord(TargetRecord* r) {
  if (!(r->Flags & TR_EXISTED)) {
    if (r->Flags & TR_NEW) return TRUE;
    if (!JournalEntry(JOURNAL_NEW_FILE, r->Path)) return FALSE;
    r->Flags |= TR_NEW;
    return TRUE;
  }
  if (!(r->Flags & TR_BACKED_UP)) {
    // Taken now, before this attempt: a file that was held at an earlier
    // attempt may be free at this one.
    if (!(r->Flags & TR_BACKUP_NAMED)) {
      if (!NameBackup(r) || !JournalEntry(JOURNAL_BACKUP, r->Backup, r->Path)) return FALSE;
      r->Flags |= TR_BACKUP_NAMED;
    }
    if (!CopyFileA(r->Path, r->Backup, FALSE)) {
      DeleteFileA(r->Backup);
      return FALSE;
    }
    r->Flags |= TR_BACKED_UP;
    LogText(LOG_BACKED_UP, r->Path, r->Backup);
  }
  if (!(r->Flags & TR_OVERWRITE)) {
    if (!JournalEntry(JOURNAL_OVERWRITE, r->Path)) return FALSE;
    r->Flags |= TR_OVERWRITE;
  }
  return TRUE;
}

BOOL Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

BOOL PrepareFolder(const char* path) {
  // A folder that exists (and could not be entered) is not this run's.
  if (Exists(path)) return TRUE;
  TargetRecord* r = Find(path, TR_FOLDER, TRUE);
  if (!r) return FALSE;
  return JournalEntry(JOURNAL_FOLDER, r->Path);
}

void Forget() {
  FreeGlobalBlock(&recordBlock);
  records = nullptr;
  recordCount = 0;
}

// Removes the folders this run made, deepest (latest) first, where empty.
void RemoveFolders() {
  for (DWORD i = recordCount; i-- > 0;)
    if ((records[i].Flags & TR_FOLDER) && RemoveDirectoryA(records[i].Path)) LogText(LOG_REMOVED, records[i].Path);
}

}  // namespace

int ExtractTarget(const char* name, const BYTE* record, const char* directory) {
  placing = TRUE;
  int result = ExtractEntry(name, record, directory);
  placing = FALSE;
  // A file left as it was (Ignore, Abort) needs no backup now; a later write
  // of the same path takes a fresh one.
  char* path = AllocScratch(PATH_SIZE);
  TargetRecord* r = path && JoinPath(path, directory, name) ? Find(path, 0, FALSE) : nullptr;
  if (r && (r->Flags & TR_BACKED_UP) && !(r->Flags & TR_WRITTEN)) {
    DeleteFileA(r->Backup);
    r->Flags &= ~TR_BACKED_UP;
  }
  FreeScratch(path);
  return result;
}

BOOL PrepareTarget(const char* path) {
  // Only a file known to be missing is one this run creates (and so one that
  // a rollback deletes): one whose attributes cannot be read for another
  // reason is taken to exist, so it is backed up before it is overwritten.
  DWORD attributes = GetFileAttributesA(path);
  DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
  BOOL missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  BOOL exists = !missing && !(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  TargetRecord* r = Find(path, exists ? TR_EXISTED : 0, TRUE);
  return r && PrepareRecord(r);
}

void NoteTargetWritten(const char* path) {
  TargetRecord* r = Find(path, 0, TRUE);
  if (r) r->Flags |= TR_WRITTEN;
}

BOOL TargetWritten(const char* path) {
  TargetRecord* r = Find(path, 0, FALSE);
  return r && (r->Flags & TR_WRITTEN);
}

BOOL LedgerChange(int change, const char* path) {
#ifdef SETUP_TEST_SEAMS
  if (g_ledgerSeam) return g_ledgerSeam(change, path);
#endif
  if (change == LEDGER_FOLDER_MADE) {
    // Without memory the folder only stays out of the uninstaller's record.
    TargetRecord* r = Find(path, TR_MADE, TRUE);
    if (r) r->Flags |= TR_MADE;
    return TRUE;
  }
  if (!placing) return TRUE;
  if (change == LEDGER_FOLDER_TO_MAKE) return PrepareFolder(path);
  if (change == LEDGER_FILE_CREATED) {
    NoteTargetWritten(path);
    return TRUE;
  }
  return PrepareTarget(path);
}

const char* LedgerMadeFolder(DWORD n) {
  for (DWORD i = 0; i < recordCount; ++i)
    if ((records[i].Flags & TR_MADE) && n-- == 0) return records[i].Path;
  return nullptr;
}

// Journals a folder of the directory page: listed under the key first, so
// that the recovery may remove it.
BOOL JournalPageFolder(const char* path) { return AddJournalMadeFolder(path) && JournalEntry(JOURNAL_FOLDER, path); }

BOOL LedgerFolderToMake(const char* path) {
  if (!journalOpen) {
    // Without a journal the run goes on, as BeginTargets says.
    journalOpen = OpenJournal();
    if (!journalOpen) LogText(LOG_NO_JOURNAL_KILL, path);
  }
  TargetRecord* r = Find(path, TR_FOLDER, TRUE);
  if (!r) return FALSE;
  r->Flags |= TR_FOLDER;
  return !journalOpen || JournalPageFolder(r->Path);
}

void LedgerEndRun() {
  if (!journalOpen && !recordCount) return;
  // Out of the folders first: the current directory cannot be removed.
  SetCurrentDirectoryA("\\");
  RemoveFolders();
  if (journalOpen) RemoveJournal();
  journalOpen = FALSE;
  Forget();
}

int AddDeferredTarget(const char* tildePath) {
  if (!JournalEntry(JOURNAL_DEFERRED, tildePath)) return ERR_WRITE;
  return AddReplacement(tildePath);
}

void BeginTargets() {
  // The journal opened with the directory page's first folder; the roots
  // (the final install folder, the chosen browsers) are written again before
  // the entries below them.
  if (journalOpen) {
    if (!RefreshJournalRoots()) LogText(LOG_ROOTS_NOT_WRITTEN);
    FlushJournal();
    return;
  }
  // Without a journal the run still installs and rolls back; only a kill
  // would go unrepaired, as it did before there was one.
  journalOpen = OpenJournal();
  if (!journalOpen) {
    LogText(LOG_NO_JOURNAL, State.InstallDir);
    return;
  }
  // Folders of the directory page made while no journal could be written.
  for (DWORD i = 0; i < recordCount; ++i)
    if (records[i].Flags & TR_FOLDER) JournalPageFolder(records[i].Path);
  FlushJournal();
}

int CommitTargets() {
  JournalEntry(JOURNAL_COMMIT, "");
  FlushJournal();
  int result = CommitReplacements();
  for (DWORD i = 0; i < recordCount; ++i)
    if (records[i].Flags & TR_BACKUP_NAMED) DeleteFileA(records[i].Backup);
  // Folders that the directory page made for a choice the user went back
  // from are empty: they go. The install folder and its parents hold it.
  RemoveFolders();
  Forget();
  ForgetSharedCounts();
  FreeGlobalBlock(&State.ReplaceBlock);
  State.ReplaceList = nullptr;
  return result;
}

void EndTransaction() {
  if (journalOpen) RemoveJournal();
  journalOpen = FALSE;
}

void RollBackTargets() {
  // What could not be put back: lines for the journal and for the message.
  HGLOBAL keptBlock = nullptr;
  char* kept = nullptr;
  DWORD keptLength = 0;
  FlushJournal();
  for (DWORD i = recordCount; i-- > 0;) {
    TargetRecord* r = &records[i];
    if (r->Flags & TR_FOLDER) continue;
    if (!(r->Flags & TR_EXISTED)) {
      if (!(r->Flags & TR_WRITTEN)) continue;
      if (DeleteFileA(r->Path)) {
        LogText(LOG_DELETED, r->Path);
      } else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND &&
                 MoveFileExA(r->Path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        // Held by another program (a scanner reading it): gone at the restart.
        LogText(LOG_DELETE_AT_RESTART, r->Path, GetLastError());
      }
      continue;
    }
    if (!(r->Flags & TR_BACKUP_NAMED)) continue;  // never overwritten
    if (!(r->Flags & TR_WRITTEN)) {
      // Never overwritten (held, or skipped with Ignore): the copy, if any,
      // is not needed, and the file may still be held.
      DeleteFileA(r->Backup);
      continue;
    }
    if (MoveFileExA(r->Backup, r->Path, MOVEFILE_REPLACE_EXISTING)) {
      LogText(LOG_RESTORED, r->Path);
      continue;
    }
    // Never deleted: it may be the only copy of the user's file.
    LogText(LOG_NOT_RESTORED, r->Path, r->Backup);
    DWORD need = keptLength + 2 * (DWORD)lstrlenA(r->Path) + 2 * (DWORD)lstrlenA(r->Backup) + 32;
    void* moved = kept;
    if (ResizeGlobalBlock(&keptBlock, &moved, need) != RESULT_OK) continue;
    kept = (char*)moved;
    wsprintfA(kept + keptLength, "B %s|%s\r\nW %s\r\n", r->Backup, r->Path, r->Path);
    keptLength += lstrlenA(kept + keptLength);
  }
  RemoveFolders();
  if (journalOpen) {
    // A journal that cannot be written again is kept as it is, with its
    // key: its replay puts back what this rollback could not.
    if (kept) {
      if (!RewriteJournal(kept)) LogText(LOG_JOURNAL_KEPT);
      KeepJournal();
    } else {
      RemoveJournal();
    }
  }
  journalOpen = FALSE;
  RemoveFolders();  // the install folder held the journal
  Forget();
  UndoSharedCounts();
  FreeGlobalBlock(&State.ReplaceBlock);
  State.ReplaceList = nullptr;
  if (kept) ReportKeptBackups(kept);
  FreeGlobalBlock(&keptBlock);
}
