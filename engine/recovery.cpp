// The replay of a journal that a killed run left behind.
//
// Nothing that an ordinary user can write steers it: the journal lies in the
// administrators' data folder and is opened without following a link, and
// its roots come from its HKLM key, never from the file. Every line must be
// one that a run of this program can have written against those roots
// (engine/journal_rules.h); a journal with one line that is not is not the
// run's, and nothing in it is done: it is kept, logged and reported.
#include "engine/journal.h"
#include "common/registry_keys.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/journal_rules.h"
#include "engine/registration_journal.h"
#include "engine/replace_list.h"
#include "engine/shared_count.h"

namespace {

const DWORD kMaxJournal = 16u << 20;

// A string value of the journal's key into text (size bytes), terminated.
BOOL ReadKeyText(HKEY key, const char* name, DWORD type, char* text, DWORD size) {
  int length = ReadTextValue(key, name, type, text, size - 2);
  if (length < 0) return FALSE;
  text[length + 1] = 0;  // a list's end, also for a list that lacks one
  return TRUE;
}

// The roots from the key: FALSE when one is missing or not a root.
BOOL ReadRoots(HKEY key, JournalRoots* roots) {
  char* list = AllocScratch(JOURNAL_MAX_PLUGINS * PATH_SIZE + 4);
  BOOL ok = list && ReadKeyText(key, "Folder", REG_SZ, roots->Folder, PATH_SIZE) && IsRootFolder(roots->Folder) &&
            ReadKeyText(key, "Plugins", REG_MULTI_SZ, list, JOURNAL_MAX_PLUGINS * PATH_SIZE + 4) &&
            ReadKeyText(key, "Shared", REG_MULTI_SZ, roots->Shared, JOURNAL_SHARED_SIZE);
  // The directory page's folders: none when it made none.
  if (!ReadKeyText(key, "Made", REG_MULTI_SZ, roots->Made, JOURNAL_MADE_SIZE)) roots->Made[0] = roots->Made[1] = 0;
  for (const char* p = roots->Made; ok && *p; p += lstrlenA(p) + 1) ok = IsRootFolder(p);
  roots->PluginCount = 0;
  for (const char* p = list; ok && *p; p += lstrlenA(p) + 1) {
    ok = roots->PluginCount < JOURNAL_MAX_PLUGINS && IsRootFolder(p);
    if (ok) lstrcpyA(roots->Plugins[roots->PluginCount++], p);
  }
  FreeScratch(list);
  UINT length = GetSystemDirectoryA(roots->System, PATH_SIZE - 1);
  ok = ok && length > 0 && length < PATH_SIZE - 1;
  if (ok && roots->System[length - 1] != '\\') lstrcatA(roots->System, "\\");
  return ok;
}

// The journal stays with its key for an administrator to look at, and the
// run ends: its lines are not the run's.
BOOL KeepForeign(const char* path, UINT why) {
  LogText(why, path);
  ShowMessageText(State.MainWindow, MSG_FOREIGN_JOURNAL, path, MB_OK | MB_ICONHAND);
  State.ReportedError = MSG_FOREIGN_JOURNAL;
  return FALSE;
}

BOOL Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The commit had begun: the installation stands. Finish its renames and
// drop its backups.
void ReplayForward(char* const* lines, DWORD n, char* real) {
  for (DWORD i = 0; i < n; ++i) {
    char* entry = lines[i] + 2;
    if (lines[i][0] == JOURNAL_DEFERRED && Exists(entry)) {
      lstrcpyA(real, entry);
      if (MakeRealName(real) != 0) continue;
      // The installation stands either way; one that misses a component is
      // said to be incomplete.
      if (!PlaceReplacement(entry, real)) ShowMessageText(State.MainWindow, MSG_NOT_REPLACED, real, MB_OK | MB_ICONHAND);
    } else if (lines[i][0] == JOURNAL_BACKUP) {
      DeleteFileA(entry);
    }
  }
}

// TRUE when the two files hold the same bytes.
BOOL SameContent(const char* a, const char* b) {
  HGLOBAL blockA = nullptr, blockB = nullptr;
  DWORD sizeA = 0, sizeB = 0;
  BYTE* one = ReadWholeFile(a, &blockA, &sizeA);
  BYTE* two = one ? ReadWholeFile(b, &blockB, &sizeB) : nullptr;
  BOOL same = two && sizeA == sizeB;
  for (DWORD i = 0; same && i < sizeA; ++i) same = one[i] == two[i];
  FreeGlobalBlock(&blockB);
  FreeGlobalBlock(&blockA);
  return same;
}

// Adds "B backup|target" and "W target" to the kept lines.
void Keep(HGLOBAL* block, char** kept, DWORD* keptLength, const char* backup, const char* target) {
  void* moved = *kept;
  if (ResizeGlobalBlock(block, &moved, *keptLength + 2 * lstrlenA(target) + lstrlenA(backup) + 16) != RESULT_OK)
    return;
  *kept = (char*)moved;
  wsprintfA(*kept + *keptLength, "B %s|%s\r\nW %s\r\n", backup, target, target);
  *keptLength += lstrlenA(*kept + *keptLength);
}

// Killed before the commit: every backup put back, every file the run
// created deleted, every folder it made removed when empty. What cannot be
// put back goes into the kept lines.
void ReplayBackward(char* const* lines, DWORD n, HGLOBAL* keptBlock, char** kept, DWORD* keptLength) {
  for (DWORD i = n; i-- > 0;) {
    char kind = lines[i][0];
    char* entry = lines[i] + 2;
    if (kind == JOURNAL_NEW_FILE) {
      if (DeleteFileA(entry)) LogText(LOG_DELETED, entry);
    } else if (kind == JOURNAL_OVERWRITE) {
      char* backup = BackupOfOverwrite(lines, i);
      if (!backup || !Exists(backup)) continue;  // put back already
      if (MoveFileExA(backup, entry, MOVEFILE_REPLACE_EXISTING)) {
        LogText(LOG_RESTORED, entry);
        continue;
      }
      LogText(LOG_NOT_RESTORED, entry, backup);
      Keep(keptBlock, kept, keptLength, backup, entry);
    } else if (kind == JOURNAL_BACKUP) {
      char* backup = entry;
      char* target = entry + lstrlenA(entry) + 1;
      BOOL overwritten = TargetOverwrittenAfter(lines, n, i);
      if (overwritten || !Exists(backup)) continue;
      // Without its W line the target was never overwritten, unless a power
      // cut took the line but not the write: the copy goes only when it
      // holds what the target holds.
      if (SameContent(backup, target) || !Exists(target)) {
        DeleteFileA(backup);
        continue;
      }
      LogText(LOG_MAY_BE_OVERWRITTEN, target, backup);
      Keep(keptBlock, kept, keptLength, backup, target);
    } else if (kind == JOURNAL_FOLDER) {
      RemoveDirectoryA(entry);
    }
  }
}

// The replay proper, with the roots in place; FALSE when a journal is kept.
BOOL Replay(JournalRoots* roots, char* path) {
  HKEY key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, JOURNAL_KEY, KEY_READ, &key)) return TRUE;
  BOOL rooted = ReadRoots(key, roots);
  RegCloseKey(key);
  if (!JournalFilePath(path)) {
    LogText(LOG_NO_JOURNAL_FOUND);
    return KeepForeign(JOURNAL_KEY, LOG_FOREIGN_NO_FOLDER);
  }
  if (!rooted) return KeepForeign(path, LOG_FOREIGN_NO_ROOTS);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!OpenJournalChecked(path, GENERIC_READ, OPEN_EXISTING, &file)) {
    // The run ended between its key and its file: nothing to replay.
    if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
      RemoveJournalKey();
      return TRUE;
    }
    return KeepForeign(path, LOG_FOREIGN_NOT_PLAIN);
  }
  DWORD length = GetFileSize(file, nullptr);
  HGLOBAL textBlock = nullptr, lineBlock = nullptr;
  char* text = length < kMaxJournal ? (char*)AllocGlobalBlock(&textBlock, length + 1) : nullptr;
  DWORD got = 0;
  BOOL read = text && ReadFile(file, text, length, &got, nullptr) && got == length;
  CloseHandle(file);
  DWORD lineCount = 0;
  for (DWORD i = 0; read && i < length; ++i)
    if (text[i] == '\n') ++lineCount;
  char** lines = read ? (char**)AllocGlobalBlock(&lineBlock, (lineCount + 1) * sizeof(char*)) : nullptr;
  if (!lines) {
    FreeGlobalBlock(&textBlock);
    return KeepForeign(path, LOG_FOREIGN_UNREADABLE);
  }
  DWORD n = CutJournalLines(text, length, lines);
  int foreign = FirstForeignLine(roots, lines, n);
  BOOL committed = FALSE;
  for (DWORD i = 0; i < n; ++i)
    if (lines[i][0] == JOURNAL_COMMIT) committed = TRUE;
  BOOL go = TRUE;
  if (foreign >= 0) {
    LogText(LOG_JOURNAL_LINE, foreign + 1, lines[foreign]);
    go = KeepForeign(path, LOG_FOREIGN_ENTRY);
  } else {
    LogText(LOG_RECOVERING, roots->Folder, committed ? "forward" : "back");
    HGLOBAL keptBlock = nullptr;
    char* kept = nullptr;
    DWORD keptLength = 0;
    if (committed) ReplayForward(lines, n, path + PATH_SIZE);
    else ReplayBackward(lines, n, &keptBlock, &kept, &keptLength);
    // Forward: the registration that the killed run had written under the
    // key; back: the shared counts that it had changed.
    if (OpenKey(HKEY_LOCAL_MACHINE, JOURNAL_KEY, KEY_READ, &key)) {
      if (!committed) RestoreJournalledSharedCounts(key, roots);
      else if (!RollRegistrationForward(key)) LogText(LOG_REGISTRATION_NOT_COMPLETED);
      RegCloseKey(key);
    }
    if (kept) {
      UseJournalFile();
      // The key stays with the file either way: a journal that cannot be
      // written again is kept as it is, never left without its roots.
      if (!RewriteJournal(kept)) LogText(LOG_JOURNAL_PATH_KEPT, path);
      ReportKeptBackups(kept);
      go = FALSE;
    } else {
      DeleteFileA(path);
      RemoveJournalKey();
      // Folders again, now that the journal is gone from them.
      for (DWORD i = n; !committed && i-- > 0;)
        if (lines[i][0] == JOURNAL_FOLDER) RemoveDirectoryA(lines[i] + 2);
    }
    FreeGlobalBlock(&keptBlock);
  }
  FreeGlobalBlock(&lineBlock);
  FreeGlobalBlock(&textBlock);
  return go;
}

}  // namespace

BOOL RecoverInterruptedRun() {
  HGLOBAL block = nullptr;
  JournalRoots* roots = (JournalRoots*)AllocGlobalBlock(&block, sizeof(JournalRoots) + 2 * PATH_SIZE);
  BOOL go = roots ? Replay(roots, (char*)(roots + 1)) : TRUE;
  FreeGlobalBlock(&block);
  return go;
}
