// The journal file and its key.
//
// Entries are written with WriteFile before their step: a killed process
// loses nothing that WriteFile took, so only a power cut between two flushes
// can lose the newest entries, and the flushes come at the phase boundaries
// (not at every entry, which would cost a disk round trip per file).
//
// The key comes first: its roots are written and flushed before the file is
// made, so no journal is ever without the roots that vouch for it, and the
// recovery takes them from there, never from the file (engine/recovery.cpp).
#include "engine/journal.h"
#include "common/registry_keys.h"
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/data_folder.h"
#include "common/empty_keys.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "engine/replace_list.h"
#include "common/messages.h"

namespace {

// Buffers live in scratch blocks, not in the image: zero-filled globals
// take their full size in the file where each global has a section of its own.
enum { MULTI_SIZE = 4 * PATH_SIZE + 2 };

HANDLE journal = INVALID_HANDLE_VALUE;
char* journalPath = nullptr;

// journalPath, made on first use and kept.
BOOL HaveBuffers() {
  if (!journalPath) journalPath = AllocScratch(PATH_SIZE);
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

// One entry in one write: each write is a round trip through the server,
// and a kill never leaves half a line of an entry that fits.
BOOL WriteEntry(HANDLE file, char kind, const char* text, const char* second) {
  char line[2 * PATH_SIZE + 8];
  int textLength = lstrlenA(text), secondLength = second ? lstrlenA(second) : 0;
  if (textLength + secondLength > 2 * PATH_SIZE) {
    char head[3] = {kind, ' ', 0};
    return WriteText(file, head) && WriteText(file, text) &&
           (!second || (WriteText(file, "|") && WriteText(file, second))) && WriteText(file, "\r\n");
  }
  int length = 0;
  line[length++] = kind;
  line[length++] = ' ';
  lstrcpyA(line + length, text);
  length += textLength;
  if (second) {
    line[length++] = '|';
    lstrcpyA(line + length, second);
    length += secondLength;
  }
  line[length++] = '\r';
  line[length++] = '\n';
  DWORD written = 0;
  return WriteFile(file, line, (DWORD)length, &written, nullptr) && written == (DWORD)length;
}

// The full path of folder with one trailing backslash, into out (PATH_SIZE).
BOOL FullFolder(const char* folder, char* out) {
  DWORD length = GetFullPathNameA(folder, PATH_SIZE - 1, out, nullptr);
  if (length == 0 || length >= PATH_SIZE - 1) return FALSE;
  if (out[length - 1] != '\\') lstrcatA(out, "\\");
  return TRUE;
}

// Appends text as one string of a REG_MULTI_SZ list of used bytes.
BOOL AddMulti(char* list, DWORD* used, const char* text) {
  DWORD length = (DWORD)lstrlenA(text) + 1;
  if (*used + length + 1 > MULTI_SIZE) return FALSE;
  lstrcpyA(list + *used, text);
  *used += length;
  list[*used] = 0;
  return TRUE;
}

BOOL SetMulti(HKEY key, const char* name, const char* list, DWORD used) {
  return SetValue(key, name, REG_MULTI_SZ, list, used + 1) == ERROR_SUCCESS;
}

// The roots of this run under the journal's key.
BOOL WriteRoots(char* list) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, JOURNAL_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return FALSE;
  char* folder = list + MULTI_SIZE;
  BOOL ok = FullFolder(State.InstallDir, folder) &&
            SetTextValue(key, "Folder", folder) == ERROR_SUCCESS;
  DWORD used = 0;
  list[0] = 0;
  for (int browser = 0; ok && browser < 2; ++browser) {
    if (!(State.BrowserMask & (1u << browser))) continue;
    ok = FullFolder(browser == 0 ? State.NavigatorDir : State.ExplorerDir, folder) && AddMulti(list, &used, folder);
  }
  ok = ok && SetMulti(key, "Plugins", list, used);
  used = 0;
  list[0] = 0;
  const BYTE* record = State.ArchiveDirectory;
  for (WORD i = 0; ok && record && i < HeaderEntryCount(); ++i, record = NextRecord(record)) {
    WORD flags = RecordFlags(record);
    if ((flags & RF_SUPPORT) || !(flags & RF_SHARED)) continue;
    const char* name = RecordName(record);
    for (const char* p = name; *p; ++p)
      if (*p == '\\') name = p + 1;
    ok = AddMulti(list, &used, name);
  }
  ok = ok && SetMulti(key, "Shared", list, used);
  // On the disk before the file exists: a power cut never leaves a journal
  // without the roots that vouch for it.
  ok = ok && RegFlushKey(key) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

}  // namespace

BOOL JournalFilePath(char* path) {
  return OpenDataFolder(path) && lstrlenA(path) + 1 + lstrlenA(JOURNAL_FILE_NAME) < PATH_SIZE &&
         lstrcatA(path, "\\" JOURNAL_FILE_NAME) != nullptr;
}

BOOL OpenJournalChecked(const char* path, DWORD access, DWORD disposition, HANDLE* file) {
  // The checks are made on the handle itself: a name checked first and
  // opened afterwards could be swapped in between.
  *file = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (*file == INVALID_HANDLE_VALUE) return FALSE;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(*file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
      info.nNumberOfLinks == 1)
    return TRUE;
  CloseHandle(*file);
  *file = INVALID_HANDLE_VALUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

BOOL UseJournalFile() { return HaveBuffers() && JournalFilePath(journalPath); }

BOOL JournalOpen() { return journal != INVALID_HANDLE_VALUE; }

BOOL RefreshJournalRoots() {
  if (journal == INVALID_HANDLE_VALUE) return TRUE;
  char* list = AllocScratch(MULTI_SIZE + PATH_SIZE);
  BOOL ok = list && WriteRoots(list);
  FreeScratch(list);
  return ok;
}

BOOL AddJournalMadeFolder(const char* folder) {
  if (journal == INVALID_HANDLE_VALUE) return TRUE;
  HKEY key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, JOURNAL_KEY, KEY_QUERY_VALUE | KEY_SET_VALUE, &key))
    return FALSE;
  char* list = AllocScratch(MULTI_SIZE + PATH_SIZE);
  char* full = list + MULTI_SIZE;
  DWORD type = 0, size = MULTI_SIZE - 2;
  BOOL ok = list != nullptr;
  if (ok && (QueryValue(key, "Made", &type, list, &size) != ERROR_SUCCESS ||
             type != REG_MULTI_SZ || size < 2))
    size = 1;
  if (ok) {
    // The list as it was, up to its terminating empty string.
    list[size - 1] = 0;
    list[size] = 0;
    DWORD used = 0;
    while (used < size && list[used]) used += (DWORD)lstrlenA(list + used) + 1;
    ok = FullFolder(folder, full) && AddMulti(list, &used, full) && SetMulti(key, "Made", list, used) &&
         RegFlushKey(key) == ERROR_SUCCESS;
  }
  FreeScratch(list);
  RegCloseKey(key);
  return ok;
}

void RemoveJournalKey() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, JOURNAL_KEY);
  // The product's key and its parent go too when the journal's key was all
  // they held: the transient key must leave nothing behind.
  static const char* const kParents[] = {KEY_PRODUCT, KEY_VENDOR};
  DeleteEmptyKeys(HKEY_LOCAL_MACHINE, kParents, 2);
}

BOOL OpenJournal() {
  if (!HaveBuffers() || !JournalFilePath(journalPath)) return FALSE;
  // A key left by an earlier run was replayed (or kept, ending the run)
  // before this one began: this run's roots start afresh.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, JOURNAL_KEY);
  char* list = AllocScratch(MULTI_SIZE + PATH_SIZE);
  BOOL ok = list && WriteRoots(list);
  FreeScratch(list);
  HANDLE file = INVALID_HANDLE_VALUE;
  // Opened as it is, never through a link that someone put in its place; a
  // journal left without its key by an older build is written over.
  if (ok) ok = OpenJournalChecked(journalPath, GENERIC_WRITE, OPEN_ALWAYS, &file);
  if (!ok) LogText(LOG_JOURNAL_NOT_OPENED, journalPath, GetLastError());
  if (ok) ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file);
  journal = file;
  ok = ok && FlushFileBuffers(journal);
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
  // The file before the key: a key without its file is a run that ended.
  if (wasOpen) DeleteFileA(journalPath);
  RemoveJournalKey();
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
    ok = WriteText(file, lines) && FlushFileBuffers(file);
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

