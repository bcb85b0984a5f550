#include "uninstall.h"
#include "archive/directory.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/file_names.h"
#include "common/registry_names.h"
#include "common/setup_state.h"
#include "common/data_folder.h"
#include "common/paths.h"
#include "archive/record_rules.h"

void NoteFile(FileList* list, const char* path) {
  int room = (int)sizeof list->Text - lstrlenA(list->Text) - 2;
  if (lstrlenA(path) < room) {
    lstrcatA(list->Text, path);
    lstrcatA(list->Text, "\n");
  }
  ++list->Count;
}

void NoteScheduled(RemovalReport* report, const char* path) {
  NoteFile(&report->Scheduled, path);
  AddTrailerText(&report->Pending, 'X', path);
}

// Deletes a file when it is there. One that stays is reported by name; in a
// silent removal it is first scheduled for deletion at the next restart.
static void RemoveFile(const char* path, RemovalReport* report) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
  if (DeleteFileA(path)) {
    LogLine("Removed %s", path);
  } else if (report->Silent && MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogLine("In use, removed at the next restart: %s", path);
    NoteScheduled(report, path);
  } else {
    LogLine("Cannot be removed: %s (error %lu)", path, (unsigned long)GetLastError());
    NoteFile(&report->Kept, path);
  }
}

// A copy of ours that the version check could not read: in use, so it is
// named, but it is neither deleted nor scheduled on a guess.
static void KeepUnreadable(const char* path, RemovalReport* report) {
  LogLine("In use, its version cannot be read: %s stays", path);
  NoteFile(&report->Kept, path);
}

// A record's name below the install folder; one that does not fit the path
// buffer stays, and is named.
static void RemoveByName(const char* installDir, const char* name, char* path, RemovalReport* report) {
  if (JoinInstalledName(installDir, name, path)) {
    RemoveFile(path, report);
  } else if (path[0]) {
    LogLine("Not removed: %s lies behind a link", path);
  } else {
    LogLine("Cannot be removed: %s%s is too long a path", installDir, name);
    NoteFile(&report->Kept, name);
  }
}

// The plug-in copy in a Plugins folder, when it is the version the record
// installed.
static void RemovePluginCopy(const BYTE* record, const char* path, RemovalReport* report) {
  int copy = CompareRecordVersion(record, path);
  if (copy == COPY_OURS) RemoveFile(path, report);
  else if (copy == COPY_UNREADABLE) KeepUnreadable(path, report);
  else LogLine("Kept %s: it is not the version that this installation placed", path);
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
    StripBackslash(folder);
    int n = lstrlenA(folder);
    // Only a Plugins directory: after an installation without that browser
    // the value holds its program folder, where no copy of ours was put.
    if (n <= 8 || lstrcmpiA(folder + n - 8, "\\Plugins") != 0) continue;
    if (PluginsFolderHolds(folder, path)) RemovePluginCopy(record, path, report);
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
      if (!(RecordFlags(record) & RF_INSTALLED) || !JoinInstalledName(installDir, RecordName(record), path)) continue;
      int base = lstrlenA(installDir);
      for (int at = lstrlenA(path) - 1; at > base; --at) {
        if (path[at] != '\\') continue;
        path[at] = 0;
        if (RemoveDirectoryA(path)) removed = TRUE;
      }
    }
  }
}

void RemoveCreatedFolders(const UninstallRecord* record, const char* installDir) {
  // Longest path first: a folder's subfolders are longer than it, so one
  // sweep removes a chain, its deepest folder first, in quick succession.
  for (int length = PATH_SIZE - 1; length >= 3; --length) {
    DWORD at = 0;
    char kind = 0;
    for (const char* text; (text = NextTrailerText(record, &at, &kind)) != nullptr;) {
      if (kind != TRAILER_FOLDER || lstrlenA(text) != length || !CreatedFolderHolds(installDir, text)) continue;
      if (RemoveDirectoryA(text)) LogLine("Removed the folder %s", text);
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
      RemoveByName(installDir, name, path, report);
    }
  }
  if (r->Texts) {
    // What earlier installations wrote: their names not written again. The
    // plug-in copies are shared files: they go by their counts.
    DWORD at = 0;
    char kind = 0;
    for (const char* text; (text = NextTrailerText(r, &at, &kind)) != nullptr;) {
      if (kind == TRAILER_NAME && lstrcmpiA(text, ownName) != 0 && lstrcmpiA(text, PLUGIN_FILE) != 0) {
        RemoveByName(installDir, text, path, report);
      }
    }
    RemoveCreatedFolders(r, installDir);
  } else {
    RemoveEntryDirectories(r, installDir, path);
  }
  FreeScratch(path);
}

// What becomes of a created folder once the removal is over.
enum { FOLDER_GOES = 0, FOLDER_GOES_AT_RESTART = 1, FOLDER_KEPT_BY_CHILD = 2, FOLDER_HOLDS_OTHERS = 3 };

static BOOL IsFolderText(const UninstallRecord* r, const char* path) {
  DWORD at = 0;
  char kind = 0;
  for (const char* text; (text = NextTrailerText(r, &at, &kind)) != nullptr;)
    if (kind == TRAILER_FOLDER && lstrcmpiA(text, path) == 0) return TRUE;
  return FALSE;
}

// Looks into a created folder: it goes when it holds nothing but this
// program's file (when that goes) and created folders that go; it goes at the
// restart when scheduled files keep it until then.
static int FolderFate(const UninstallRecord* r, const char* installDir, const char* folder, const char* ownPath,
                      BOOL ownGoes, const RemovalReport* report) {
  if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) return FOLDER_GOES;
  char* pattern = AllocScratch(2 * PATH_SIZE + 8);
  if (!pattern) return FOLDER_HOLDS_OTHERS;
  char* child = pattern + PATH_SIZE + 8;
  lstrcpyA(pattern, folder);
  lstrcatA(pattern, "\\*");
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  int fate = find == INVALID_HANDLE_VALUE ? FOLDER_HOLDS_OTHERS : FOLDER_GOES;
  while (find != INVALID_HANDLE_VALUE && fate != FOLDER_HOLDS_OTHERS) {
    const char* name = found.cFileName;
    if (lstrcmpA(name, ".") != 0 && lstrcmpA(name, "..") != 0) {
      lstrcpyA(child, folder);
      int entry = FOLDER_HOLDS_OTHERS;
      if (AddBackslash(child) && AppendPath(child, name)) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // The programs' data folder (the run lock, the journal, the
          // removal copy) stays by design, and so does its parent.
          if (lstrcmpiA(child, report->DataFolder) == 0) {
            entry = FOLDER_KEPT_BY_CHILD;
          } else if (IsFolderText(r, child) && CreatedFolderHolds(installDir, child)) {
            entry = FolderFate(r, installDir, child, ownPath, ownGoes, report);
            if (entry == FOLDER_HOLDS_OTHERS) entry = FOLDER_KEPT_BY_CHILD;
          }
        } else if (lstrcmpiA(child, ownPath) == 0 && ownGoes) {
          entry = FOLDER_GOES;
        } else if (HasTrailerText(&report->Pending, 'X', child)) {
          entry = FOLDER_GOES_AT_RESTART;
        }
      }
      if (entry > fate) fate = entry;
    }
    if (!FindNextFileA(find, &found)) break;
  }
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  FreeScratch(pattern);
  return fate;
}

void FinishRemoval(const UninstallRecord* r, const char* installDir, const char* ownPath, RemovalReport* report) {
  BOOL ownGoes = ScheduleSelfRemoval(ownPath);
  if (!OpenDataFolder(report->DataFolder)) report->DataFolder[0] = 0;
  if (!ownGoes) {
    if (report->Silent && MoveFileExA(ownPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      LogLine("The removal copy cannot start: %s is removed at the next restart", ownPath);
      NoteScheduled(report, ownPath);
    } else {
      LogLine("The removal copy cannot start: %s stays", ownPath);
      NoteFile(&report->Kept, ownPath);
    }
  }
  if (!r->Texts) return;  // the copy removes the install folder when it is empty
  // Deepest first, so that the restart removes a folder's subfolders before it.
  for (int length = PATH_SIZE - 1; length >= 3; --length) {
    DWORD at = 0;
    char kind = 0;
    for (const char* text; (text = NextTrailerText(r, &at, &kind)) != nullptr;) {
      if (kind != TRAILER_FOLDER || lstrlenA(text) != length || !CreatedFolderHolds(installDir, text)) continue;
      int fate = FolderFate(r, installDir, text, ownPath, ownGoes, report);
      if (fate == FOLDER_HOLDS_OTHERS) {
        LogLine("The folder %s stays: files remain in it", text);
        NoteFile(&report->Folders, text);
      } else if (fate == FOLDER_GOES_AT_RESTART) {
        if (MoveFileExA(text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
          LogLine("The folder %s is removed at the next restart", text);
          NoteScheduled(report, text);
        } else {
          LogLine("The folder %s stays: it cannot be scheduled for the restart (error %lu)", text,
                  (unsigned long)GetLastError());
          NoteFile(&report->Folders, text);
        }
      } else if (fate == FOLDER_KEPT_BY_CHILD) {
        LogLine("The folder %s stays with a folder in it", text);
      }
    }
  }
}

void DescribeRemains(const RemovalReport* report, char* text, int size) {
  text[0] = 0;
  AppendBounded(text, size, report->Kept.Text);
  if (report->Scheduled.Count) {
    AppendBounded(text, size, "\nRemoved at the next restart:\n");
    AppendBounded(text, size, report->Scheduled.Text);
  }
  if (report->Folders.Count) {
    AppendBounded(text, size, "\nThese folders stay, since files remain in them:\n");
    AppendBounded(text, size, report->Folders.Text);
  }
}
