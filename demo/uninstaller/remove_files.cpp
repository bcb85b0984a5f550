#include "uninstall.h"
#include "archive/directory.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/file_names.h"
#include "common/registry_names.h"
#include "common/setup_state.h"
#include "common/version_api.h"

void NoteFile(FileList* list, const char* path) {
  int room = (int)sizeof list->Text - lstrlenA(list->Text) - 2;
  if (lstrlenA(path) < room) {
    lstrcatA(list->Text, path);
    lstrcatA(list->Text, "\n");
  }
  ++list->Count;
}

// Deletes a file when it is there. One that stays is reported by name; in a
// silent removal it is first scheduled for deletion at the next restart.
static void RemoveFile(const char* path, RemovalReport* report) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
  if (DeleteFileA(path)) {
    LogLine("Removed %s", path);
  } else if (report->Silent && MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogLine("In use, removed at the next restart: %s", path);
    NoteFile(&report->Scheduled, path);
  } else {
    LogLine("Cannot be removed: %s (error %lu)", path, (unsigned long)GetLastError());
    NoteFile(&report->Kept, path);
  }
}

// TRUE when the file carries exactly the version the record installed: a
// copy that setup left alone because it was newer, or a copy of some other
// origin, is not ours to delete. A file that cannot be read for it is in use
// and counts as ours, so that it is reported rather than passed over.
static BOOL IsInstalledVersion(const char* path, const BYTE* record) {
  if (!RecordHasVersion(record)) return TRUE;
  DWORD ms, ls;
  if (ReadFileVersion(path, &ms, &ls)) return ms == RecordFileVersionMS(record) && ls == RecordFileVersionLS(record);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return FALSE;
}

// folder + "\" + name into path; FALSE when it does not fit.
static BOOL Join(char* path, const char* folder, const char* name) {
  int length = lstrlenA(folder);
  if (length + 1 + lstrlenA(name) > PATH_SIZE - 1) return FALSE;
  lstrcpyA(path, folder);
  if (length > 0 && path[length - 1] != '\\') lstrcatA(path, "\\");
  lstrcatA(path, name);
  return TRUE;
}

// A record without a trailer: the plug-in lives in the browsers' Plugins
// directories that the setup program recorded for its next run, when the
// copy there is the version that the record installed.
static void RemovePluginCopiesByBrowserValues(const BYTE* record, char* path, char* folder, RemovalReport* report) {
  static const char* const kValues[] = {VALUE_NAVIGATOR_DIR, VALUE_EXPLORER_DIR};
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY_USER, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (const char* value : kValues) {
    DWORD type = 0, size = PATH_SIZE - 1;
    folder[0] = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, (BYTE*)folder, &size) != ERROR_SUCCESS || type != REG_SZ) continue;
    folder[size < PATH_SIZE ? size : PATH_SIZE - 1] = 0;
    int n = lstrlenA(folder);
    if (n > 0 && folder[n - 1] == '\\') folder[--n] = 0;
    // Only a Plugins directory: after an installation without that browser
    // the value holds its program folder, where no copy of ours was put.
    if (n <= 8 || lstrcmpiA(folder + n - 8, "\\Plugins") != 0) continue;
    if (Join(path, folder, PLUGIN_FILE) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES &&
        IsInstalledVersion(path, record))
      RemoveFile(path, report);
  }
  RegCloseKey(key);
}

// A record without a trailer: directories named by its records lie below the
// install directory; each is removed only when empty, deepest first. Passes
// repeat so that a parent emptied by a later record goes too.
static void RemoveEntryDirectories(const UninstallRecord* r, const char* installDir, char* path) {
  for (BOOL removed = TRUE; removed;) {
    removed = FALSE;
    const BYTE* record = r->Directory;
    for (WORD i = 0; i < r->EntryCount; ++i, record = NextRecord(record)) {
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

void RemoveCreatedFolders(const UninstallRecord* record) {
  // Longest path first: a folder's subfolders are longer than it. Passes
  // repeat while one goes, so that the order of the texts does not matter.
  for (BOOL removed = TRUE; removed;) {
    removed = FALSE;
    DWORD at = 0;
    char kind = 0;
    for (const char* text; (text = NextTrailerText(record, &at, &kind)) != nullptr;) {
      if (kind != TRAILER_FOLDER) continue;
      if (RemoveDirectoryA(text)) {
        LogLine("Removed the folder %s", text);
        removed = TRUE;
      }
    }
  }
}

void RemoveInstalledFiles(const UninstallRecord* r, const char* installDir, const char* ownName,
                          RemovalReport* report) {
  char* path = AllocScratch(2 * PATH_SIZE);
  if (!path) return;
  char* folder = path + PATH_SIZE;
  const BYTE* record = r->Directory;
  for (WORD i = 0; i < r->EntryCount; ++i, record = NextRecord(record)) {
    WORD flags = RecordFlags(record);
    // Shared components stay: other programs may use them.
    if (!(flags & RF_INSTALLED) || (flags & (RF_SUPPORT | RF_SHARED))) continue;
    const char* name = RecordName(record);
    if (lstrcmpiA(name, PLUGIN_FILE) == 0) {
      if (!r->Texts) RemovePluginCopiesByBrowserValues(record, path, folder, report);
    } else if (lstrcmpiA(name, ownName) != 0) {  // this program goes last, by its copy
      if (Join(path, installDir, name)) RemoveFile(path, report);
    }
  }
  if (r->Texts) {
    // What earlier installations wrote: their names not written again, and
    // every Plugins folder that one of them put the plug-in into.
    DWORD at = 0;
    char kind = 0;
    for (const char* text; (text = NextTrailerText(r, &at, &kind)) != nullptr;) {
      if (kind == TRAILER_NAME && lstrcmpiA(text, ownName) != 0 && lstrcmpiA(text, PLUGIN_FILE) != 0) {
        if (Join(path, installDir, text)) RemoveFile(path, report);
      } else if (kind == TRAILER_PLUGINS) {
        if (Join(path, text, PLUGIN_FILE)) RemoveFile(path, report);
      }
    }
    RemoveCreatedFolders(r);
  } else {
    RemoveEntryDirectories(r, installDir, path);
  }
  FreeScratch(path);
}
