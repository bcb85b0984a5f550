#include "uninstall.h"
#include "archive/directory.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/file_names.h"
#include "common/registry_names.h"
#include "common/version_api.h"


void NoteInUse(InUseList* list, const char* path) {
  int room = (int)sizeof list->Text - lstrlenA(list->Text) - 2;
  if (lstrlenA(path) < room) {
    lstrcatA(list->Text, path);
    lstrcatA(list->Text, "\n");
  }
  ++list->Count;
}

// Deletes a file when it is there; one that stays is reported.
static void RemoveFile(const char* path, InUseList* inUse) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
  if (!DeleteFileA(path)) NoteInUse(inUse, path);
}

// TRUE when the file carries exactly the version the record installed: a
// copy that setup left alone because it was newer, or a copy of some other
// origin, is not ours to delete.
static BOOL IsInstalledVersion(const char* path, const BYTE* record) {
  if (!RecordHasVersion(record)) return TRUE;
  DWORD ms, ls;
  return ReadFileVersion(path, &ms, &ls) && ms == RecordFileVersionMS(record) && ls == RecordFileVersionLS(record);
}

// The plug-in lives in the browsers' Plugins directories that the setup
// program recorded for the next run.
static void RemovePluginCopies(const BYTE* record, char* path, InUseList* inUse) {
  static const char* const kValues[] = {VALUE_NAVIGATOR_DIR, VALUE_EXPLORER_DIR};
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY_USER, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (const char* value : kValues) {
    DWORD type = 0, size = PATH_SIZE - sizeof PLUGIN_FILE - 1;
    path[0] = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, (BYTE*)path, &size) != ERROR_SUCCESS || type != REG_SZ) continue;
    path[size < PATH_SIZE ? size : PATH_SIZE - 1] = 0;
    if (!path[0]) continue;
    int n = lstrlenA(path);
    if (path[n - 1] != '\\') lstrcatA(path, "\\");
    lstrcatA(path, PLUGIN_FILE);
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && IsInstalledVersion(path, record))
      RemoveFile(path, inUse);
  }
  RegCloseKey(key);
}

// Directories named by a record lie below the install directory; each is
// removed only when empty, deepest first. Passes repeat so that a parent
// emptied by a later record goes too.
static void RemoveCreatedDirectories(const BYTE* directory, WORD count, const char* installDir, char* path) {
  for (BOOL removed = TRUE; removed;) {
    removed = FALSE;
    const BYTE* record = directory;
    for (WORD i = 0; i < count; ++i, record = NextRecord(record)) {
      if (!(RecordFlags(record) & RF_INSTALLED)) continue;
      lstrcpyA(path, installDir);
      int base = lstrlenA(path);
      lstrcatA(path, RecordName(record));
      for (int at = lstrlenA(path) - 1; at > base; --at) {
        if (path[at] != '\\') continue;
        path[at] = 0;
        if (RemoveDirectoryA(path)) removed = TRUE;
      }
    }
  }
}

void RemoveInstalledFiles(const BYTE* directory, WORD count, const char* installDir, const char* ownName,
                          InUseList* inUse) {
  char* path = AllocScratch(2 * PATH_SIZE);
  if (!path) return;
  const BYTE* record = directory;
  for (WORD i = 0; i < count; ++i, record = NextRecord(record)) {
    WORD flags = RecordFlags(record);
    // Shared components stay: other programs may use them.
    if (!(flags & RF_INSTALLED) || (flags & (RF_SUPPORT | RF_SHARED))) continue;
    const char* name = RecordName(record);
    if (lstrcmpiA(name, PLUGIN_FILE) == 0) {
      RemovePluginCopies(record, path, inUse);
    } else if (lstrcmpiA(name, ownName) != 0) {  // this program goes last, by its copy
      lstrcpyA(path, installDir);
      lstrcatA(path, name);
      RemoveFile(path, inUse);
    }
  }
  RemoveCreatedDirectories(directory, count, installDir, path);
  FreeScratch(path);
}
