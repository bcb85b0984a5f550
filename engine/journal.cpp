// The journal file and the replay of one that a killed run left behind.
//
// Entries are written with WriteFile before their step: a killed process
// loses nothing that WriteFile took, so only a power cut between two flushes
// can lose the newest entries, and the flushes come at the phase boundaries
// (not at every entry, which would cost a disk round trip per file).
//
// The replay trusts nothing it reads beyond what the journal's own place
// vouches for: it touches only paths inside the journalled install folder
// (the folder the journal lies in), the journalled Plugins folders and the
// system folder, and removes only folders that are empty.
#include "engine/journal.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/replace_list.h"
#include "common/messages.h"

namespace {

const char kJournalName[] = "Install.jnl";
const char kJournalKey[] = "Software\\Tovan\\Zephyron";
const char kJournalValue[] = "Journal";
const char kKeyParent[] = "Software\\Tovan";

const DWORD kMaxJournal = 16u << 20;

// Buffers live in scratch blocks, not in the image: zero-filled globals
// take their full size in the file where each global has a section of its own.
enum { HEADER_SIZE = 3 * (PATH_SIZE + 4) + 1 };

HANDLE journal = INVALID_HANDLE_VALUE;
char* journalPath = nullptr;
// The journal's first lines (the install folder and the Plugins folders), as
// written, for a journal that is written again with fewer entries.
char* journalHeader = nullptr;

// journalPath and journalHeader, made on first use and kept.
BOOL HaveBuffers() {
  if (!journalPath) journalPath = AllocScratch(PATH_SIZE + HEADER_SIZE);
  if (journalPath) journalHeader = journalPath + PATH_SIZE;
  return journalPath != nullptr;
}

#ifdef SETUP_KILL_SEAM
// Test builds of the setup program only (never the product): ends the
// process the way a kill would, right after the entry that SETUP_KILL_AFTER
// names: "12" the twelfth entry, "W3" the third entry of kind W.
void KillSeam(char kind) {
  static int counts[128];
  static int total;
  char wanted[16];
  DWORD length = GetEnvironmentVariableA("SETUP_KILL_AFTER", wanted, sizeof wanted);
  if (length == 0 || length >= sizeof wanted) return;
  ++total;
  ++counts[(BYTE)kind & 0x7F];
  const char* digits = wanted;
  int count = total;
  if (wanted[0] < '0' || wanted[0] > '9') {
    if (wanted[0] != kind) return;
    count = counts[(BYTE)kind & 0x7F];
    ++digits;
  }
  int n = 0;
  for (const char* p = digits; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  if (n == count) TerminateProcess(GetCurrentProcess(), 9);
}
#endif

BOOL WriteText(HANDLE file, const char* text) {
  DWORD length = (DWORD)lstrlenA(text), written = 0;
  return WriteFile(file, text, length, &written, nullptr) && written == length;
}

BOOL WriteEntry(HANDLE file, char kind, const char* text, const char* second) {
  char head[3] = {kind, ' ', 0};
  return WriteText(file, head) && WriteText(file, text) &&
         (!second || (WriteText(file, "|") && WriteText(file, second))) && WriteText(file, "\r\n");
}

void AddHeaderLine(char kind, const char* text) {
  int at = lstrlenA(journalHeader);
  if (at + lstrlenA(text) + 5 > HEADER_SIZE) return;
  wsprintfA(journalHeader + at, "%c %s\r\n", kind, text);
}

// Deletes the product's key and its parent when the journal's value was all
// they held: the transient value must leave nothing behind.
void DeleteEmptyKey(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subkeys = 1, values = 1;
  LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr);
  RegCloseKey(key);
  if (r == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyA(HKEY_LOCAL_MACHINE, name);
}

void RemoveJournalValue() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, kJournalValue);
    RegCloseKey(key);
  }
  DeleteEmptyKey(kJournalKey);
  DeleteEmptyKey(kKeyParent);
}

BOOL FullPath(const char* path, char* full) {
  DWORD length = GetFullPathNameA(path, PATH_SIZE, full, nullptr);
  return length > 0 && length < PATH_SIZE;
}

}  // namespace

BOOL OpenJournal() {
  if (!HaveBuffers()) return FALSE;
  if (!FullPath(State.InstallDir, journalPath) || lstrlenA(journalPath) + lstrlenA(kJournalName) + 1 >= PATH_SIZE)
    return FALSE;
  char* folder = AllocScratch(PATH_SIZE);
  if (!folder) return FALSE;
  int length = lstrlenA(journalPath);
  if (length && journalPath[length - 1] != '\\') lstrcatA(journalPath, "\\");
  lstrcpyA(folder, journalPath);
  lstrcatA(journalPath, kJournalName);
  journal = CreateFileA(journalPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  journalHeader[0] = 0;
  AddHeaderLine(JOURNAL_INSTALL_DIR, folder);
  BOOL ok = journal != INVALID_HANDLE_VALUE && JournalEntry(JOURNAL_INSTALL_DIR, folder);
  for (int browser = 0; ok && browser < 2; ++browser) {
    if (!(State.BrowserMask & (1u << browser))) continue;
    ok = FullPath(browser == 0 ? State.NavigatorDir : State.ExplorerDir, folder) &&
         JournalEntry(JOURNAL_PLUGINS_DIR, folder);
    AddHeaderLine(JOURNAL_PLUGINS_DIR, folder);
  }
  FreeScratch(folder);
  // Flushed before the registry names it: a value never points at a journal
  // that a power cut could leave without its header.
  if (ok) ok = FlushFileBuffers(journal);
  HKEY key;
  if (ok) {
    ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
         ERROR_SUCCESS;
    if (ok) {
      ok = RegSetValueExA(key, kJournalValue, 0, REG_SZ, (const BYTE*)journalPath, (DWORD)lstrlenA(journalPath) + 1) ==
           ERROR_SUCCESS;
      RegFlushKey(key);
      RegCloseKey(key);
    }
  }
  if (!ok) RemoveJournal();
  return ok;
}

BOOL JournalEntry(char kind, const char* text, const char* second) {
  if (journal == INVALID_HANDLE_VALUE) return TRUE;
  if (!WriteEntry(journal, kind, text, second)) return FALSE;
#ifdef SETUP_KILL_SEAM
  KillSeam(kind);
#endif
  return TRUE;
}

void FlushJournal() {
  if (journal != INVALID_HANDLE_VALUE) FlushFileBuffers(journal);
}

void KeepJournal() {
  if (journal != INVALID_HANDLE_VALUE) CloseHandle(journal);
  journal = INVALID_HANDLE_VALUE;
}

void RemoveJournal() {
  if (!HaveBuffers()) return;
  BOOL wasOpen = journal != INVALID_HANDLE_VALUE;
  KeepJournal();
  if (wasOpen) DeleteFileA(journalPath);
  RemoveJournalValue();
}

BOOL RewriteJournal(const char* lines) {
  if (!HaveBuffers()) return FALSE;
  // Written beside it and renamed over it, so that a kill leaves either
  // journal whole.
  char* fresh = AllocScratch(PATH_SIZE + 4);
  if (!fresh) return FALSE;
  lstrcpyA(fresh, journalPath);
  lstrcatA(fresh, ".new");
  BOOL ok = FALSE;
  HANDLE file = CreateFileA(fresh, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ok = WriteText(file, journalHeader) && WriteText(file, lines) && FlushFileBuffers(file);
    CloseHandle(file);
    KeepJournal();
    ok = ok && MoveFileExA(fresh, journalPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileA(fresh);
  }
  FreeScratch(fresh);
  return ok;
}

void ReportKeptBackups(const char* lines) {
  // Each "B backup|target" line becomes "target, kept as backup".
  char* message = AllocScratch(2 * lstrlenA(lines) + 1);
  if (!message) return;
  DWORD out = 0;
  for (const char* line = lines; *line;) {
    const char* end = line;
    while (*end && *end != '\r') ++end;
    if (line[0] == JOURNAL_BACKUP) {
      const char* bar = line + 2;
      while (bar < end && *bar != '|') ++bar;
      for (const char* p = bar + 1; p < end; ++p) message[out++] = *p;
      lstrcpyA(message + out, ", kept as ");
      out += 10;
      for (const char* p = line + 2; p < bar; ++p) message[out++] = *p;
      message[out++] = '\n';
    }
    line = *end ? end + 2 : end;
  }
  message[out] = 0;
  ShowMessageText(State.MainWindow, MSG_KEPT_BACKUPS, message, MB_OK | MB_ICONEXCLAMATION);
  FreeScratch(message);
}

// ---------------------------------------------------------------------------
// Recovery

static void Replay();

namespace {

enum { MAX_ROOTS = 4 };

char (*roots)[PATH_SIZE] = nullptr;  // MAX_ROOTS of them while a replay runs
int rootCount = 0;

BOOL StartsWith(const char* path, const char* prefix) {
  int n = lstrlenA(prefix);
  if (lstrlenA(path) < n) return FALSE;
  char* head = AllocScratch(PATH_SIZE);
  if (!head) return FALSE;
  lstrcpynA(head, path, n + 1);
  BOOL same = lstrcmpiA(head, prefix) == 0;
  FreeScratch(head);
  return same;
}

// A path the replay may touch: full and normal (no "..", no relative part)
// and below one of the roots.
BOOL Allowed(const char* path) {
  char* full = AllocScratch(PATH_SIZE);
  if (!full) return FALSE;
  BOOL ok = FullPath(path, full) && lstrcmpiA(full, path) == 0;
  FreeScratch(full);
  if (!ok) return FALSE;
  for (int i = 0; i < rootCount; ++i)
    if (lstrlenA(path) > lstrlenA(roots[i]) && StartsWith(path, roots[i])) return TRUE;
  return FALSE;
}

// A folder the replay may remove (when empty): one below a root, or the
// install folder and the folders above it that the directory page made.
BOOL FolderAllowed(const char* path) {
  if (Allowed(path)) return TRUE;
  char* full = AllocScratch(PATH_SIZE);
  if (!full) return FALSE;
  BOOL ok = FullPath(path, full) && lstrcmpiA(full, path) == 0 && lstrlenA(path) > 3;
  if (ok) {
    lstrcpyA(full, path);
    if (full[lstrlenA(full) - 1] != '\\') lstrcatA(full, "\\");
    ok = StartsWith(roots[0], full);
  }
  FreeScratch(full);
  return ok;
}

BOOL AddRoot(const char* path) {
  if (rootCount >= MAX_ROOTS || lstrlenA(path) + 2 >= PATH_SIZE || lstrlenA(path) < 3) return FALSE;
  lstrcpyA(roots[rootCount], path);
  if (path[lstrlenA(path) - 1] != '\\') lstrcatA(roots[rootCount], "\\");
  ++rootCount;
  return TRUE;
}

// The backup named by the B line "bak|target": the text before the bar,
// cut off in place (the line keeps its target behind the zero).
char* SplitBackup(char* text) {
  for (char* p = text; *p; ++p)
    if (*p == '|') {
      *p = 0;
      return p + 1;
    }
  return nullptr;
}

}  // namespace

void RecoverInterruptedRun() {
  if (!HaveBuffers()) return;
  HGLOBAL rootBlock = nullptr;
  roots = (char(*)[PATH_SIZE])AllocGlobalBlock(&rootBlock, MAX_ROOTS * PATH_SIZE);
  if (roots) Replay();
  FreeGlobalBlock(&rootBlock);
  roots = nullptr;
}

// The replay proper, with the roots' buffer in place.
static void Replay() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJournalKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD type = 0, size = PATH_SIZE - 1;
  journalPath[0] = 0;
  LONG r = RegQueryValueExA(key, kJournalValue, nullptr, &type, (BYTE*)journalPath, &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return;
  journalPath[PATH_SIZE - 1] = 0;
  journalPath[size < PATH_SIZE ? size : PATH_SIZE - 1] = 0;
  int nameAt = lstrlenA(journalPath) - lstrlenA(kJournalName);
  if (nameAt < 4 || journalPath[nameAt - 1] != '\\' || lstrcmpiA(journalPath + nameAt, kJournalName) != 0) return;

  HANDLE file = CreateFileA(journalPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Nothing left to replay: the run ended between the file and the value.
    if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) RemoveJournalValue();
    return;
  }
  DWORD length = GetFileSize(file, nullptr);
  HGLOBAL textBlock = nullptr, lineBlock = nullptr;
  char* text = length < kMaxJournal ? (char*)AllocGlobalBlock(&textBlock, length + 1) : nullptr;
  DWORD got = 0;
  BOOL read = text && ReadFile(file, text, length, &got, nullptr) && got == length;
  CloseHandle(file);
  if (!read) {
    FreeGlobalBlock(&textBlock);
    return;
  }
  // The lines, each cut at its CR LF; a last line without one was being
  // written when the run died and is not taken.
  DWORD lineCount = 0;
  for (DWORD i = 0; i < length; ++i)
    if (text[i] == '\n') ++lineCount;
  char** lines = (char**)AllocGlobalBlock(&lineBlock, (lineCount + 1) * sizeof(char*));
  if (!lines) {
    FreeGlobalBlock(&textBlock);
    return;
  }
  DWORD n = 0;
  for (DWORD start = 0, i = 0; i < length; ++i) {
    if (text[i] != '\n') continue;
    text[i] = 0;
    if (i > start && text[i - 1] == '\r') text[i - 1] = 0;
    if (i - start >= 3 && text[start + 1] == ' ') lines[n++] = text + start;
    start = i + 1;
  }

  // "backup|target": cut at the bar, the target behind the zero.
  for (DWORD i = 0; i < n; ++i)
    if (lines[i][0] == JOURNAL_BACKUP && !SplitBackup(lines[i] + 2)) lines[i][0] = '?';

  // The header vouches for the roots: the install folder must be the
  // journal's own folder.
  rootCount = 0;
  BOOL sound = n > 0 && lines[0][0] == JOURNAL_INSTALL_DIR;
  if (sound) {
    char saved = journalPath[nameAt];
    journalPath[nameAt] = 0;
    sound = lstrcmpiA(lines[0] + 2, journalPath) == 0 && AddRoot(journalPath);
    journalPath[nameAt] = saved;
  }
  char* system = AllocScratch(PATH_SIZE);
  if (sound && system && GetSystemDirectoryA(system, PATH_SIZE - 2)) AddRoot(system);
  BOOL committed = FALSE;
  journalHeader[0] = 0;
  if (sound) AddHeaderLine(JOURNAL_INSTALL_DIR, lines[0] + 2);
  for (DWORD i = 1; sound && i < n; ++i) {
    if (lines[i][0] == JOURNAL_PLUGINS_DIR) {
      sound = AddRoot(lines[i] + 2);
      AddHeaderLine(JOURNAL_PLUGINS_DIR, lines[i] + 2);
    }
    if (lines[i][0] == JOURNAL_COMMIT) committed = TRUE;
  }
  if (!sound) {
    LogLine("The journal %s is not one this program can replay; left alone", journalPath);
    FreeScratch(system);
    FreeGlobalBlock(&lineBlock);
    FreeGlobalBlock(&textBlock);
    return;
  }
  LogLine("Recovering the interrupted run of %s (%s)", roots[0], committed ? "forward" : "back");

  HGLOBAL keptBlock = nullptr;
  char* kept = nullptr;
  DWORD keptLength = 0;
  char* real = system;  // no longer needed as such
  if (committed) {
    // The commit had begun: the installation stands. Finish its renames and
    // drop its backups.
    for (DWORD i = 1; i < n; ++i) {
      char* entry = lines[i] + 2;
      if (lines[i][0] == JOURNAL_DEFERRED && Allowed(entry) && GetFileAttributesA(entry) != INVALID_FILE_ATTRIBUTES) {
        lstrcpyA(real, entry);
        if (MakeRealName(real) != 0) continue;
        if (MoveFileExA(entry, real, MOVEFILE_REPLACE_EXISTING)) {
          LogLine("Placed %s", real);
        } else if (MoveFileExA(entry, real, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
          State.RestartScheduled = 1;
          LogLine("Scheduled %s for the restart", real);
        }
      } else if (lines[i][0] == JOURNAL_BACKUP) {
        if (Allowed(entry)) DeleteFileA(entry);
      }
    }
  } else {
    for (DWORD i = n; i-- > 1;) {
      char kind = lines[i][0];
      char* entry = lines[i] + 2;
      if (kind == JOURNAL_NEW_FILE && Allowed(entry)) {
        if (DeleteFileA(entry)) LogLine("Deleted %s", entry);
      } else if (kind == JOURNAL_OVERWRITE) {
        // Its backup: the latest B line before it for this target.
        char* backup = nullptr;
        for (DWORD k = i; k-- > 1 && !backup;) {
          if (lines[k][0] != JOURNAL_BACKUP) continue;
          char* target = lines[k] + 2 + lstrlenA(lines[k] + 2) + 1;
          if (lstrcmpiA(target, entry) == 0) backup = lines[k] + 2;
        }
        if (!backup || !Allowed(entry) || !Allowed(backup)) continue;
        if (GetFileAttributesA(backup) == INVALID_FILE_ATTRIBUTES) continue;  // put back already
        if (MoveFileExA(backup, entry, MOVEFILE_REPLACE_EXISTING)) {
          LogLine("Restored %s", entry);
          continue;
        }
        LogLine("Cannot restore %s: its earlier copy is kept as %s", entry, backup);
        void* moved = kept;
        if (ResizeGlobalBlock(&keptBlock, &moved, keptLength + 2 * lstrlenA(entry) + lstrlenA(backup) + 16) !=
            RESULT_OK)
          continue;
        kept = (char*)moved;
        wsprintfA(kept + keptLength, "B %s|%s\r\nW %s\r\n", backup, entry, entry);
        keptLength += lstrlenA(kept + keptLength);
      } else if (kind == JOURNAL_BACKUP) {
        // A backup whose target was never overwritten (or was put back).
        char* backup = entry;
        char* target = entry + lstrlenA(entry) + 1;
        BOOL overwritten = FALSE;
        for (DWORD k = i + 1; k < n && !overwritten; ++k)
          overwritten = lines[k][0] == JOURNAL_OVERWRITE && lstrcmpiA(lines[k] + 2, target) == 0;
        if (!overwritten && Allowed(backup)) DeleteFileA(backup);
      } else if (kind == JOURNAL_FOLDER && FolderAllowed(entry)) {
        RemoveDirectoryA(entry);
      }
    }
  }
  if (kept && RewriteJournal(kept)) {
    // Stays for the next run, and for the user, who is told.
  } else {
    DeleteFileA(journalPath);
    RemoveJournalValue();
    for (DWORD i = n; !committed && i-- > 1;)
      if (lines[i][0] == JOURNAL_FOLDER && FolderAllowed(lines[i] + 2)) RemoveDirectoryA(lines[i] + 2);
  }
  if (kept) ReportKeptBackups(kept);
  FreeGlobalBlock(&keptBlock);
  FreeScratch(system);
  FreeGlobalBlock(&lineBlock);
  FreeGlobalBlock(&textBlock);
}
