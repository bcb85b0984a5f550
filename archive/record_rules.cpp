/*
 * Decides which files and folders an uninstall record may act on, by comparing its texts with the
 * install folder, the record's other entries and what is on disk now. The path checks refuse
 * links, and a failed allocation also gives FALSE, so doubt leads to leaving things alone.
 * CompareRecordVersion adds the question whether a file is still the copy that was installed.
 * Several functions return a path in the caller's buffer, which is meaningful only after TRUE.
 */
#include "archive/record_rules.h"
#include "archive/directory.h"
#include "common/file_names.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "common/shared_dlls.h"
#include "common/version_api.h"

static BOOL IsLink(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  // A failed lookup returns all bits set, which would look like a link without the first test. A
  // missing path is therefore no link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// TRUE when no component of path from index start on is a link.
static BOOL NoLinkFrom(char* path, int start) {
  for (int at = start; path[at]; ++at) {
    if (path[at] != '\\') continue;
    // The path is cut at each backslash in turn to test the folder before it, and restored before
    // any return, so the caller gets its text back whole.
    path[at] = 0;
    BOOL link = IsLink(path);
    path[at] = '\\';
    if (link) return FALSE;
  }
  return !IsLink(path);
}

BOOL JoinInstalledName(const char* installDir, const char* name, char* path) {
  if (!JoinPath(path, installDir, name)) return FALSE;
  return NoLinkFrom(path, lstrlenA(installDir));
}

BOOL CreatedFolderHolds(const char* installDir, const char* folder) {
  char* dir = AllocScratch(PATH_SIZE);
  if (!dir) return FALSE;
  lstrcpynA(dir, installDir, PATH_SIZE);
  StripBackslash(dir);
  int length = lstrlenA(dir);
  BOOL holds = IsSafeFolderPath(folder) && IsOnFolderPath(folder, dir);
  // Below the install folder: no link on the way there.
  if (holds && lstrlenA(folder) > length) {
    lstrcpynA(dir, folder, PATH_SIZE);
    // dir has no trailing backslash here, so one more than its length skips the separator.
    holds = NoLinkFrom(dir, length + 1);
  }
  FreeScratch(dir);
  return holds;
}

BOOL PluginsFolderHolds(const char* folder, char* path) {
  if (IsLink(folder)) return FALSE;
  lstrcpynA(path, folder, PATH_SIZE);
  if (!AddBackslash(path) || !AppendPath(path, PLUGIN_FILE)) return FALSE;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

const BYTE* FindRecordOf(const UninstallRecord* record, const char* name) {
  const BYTE* r = record->Directory;
  // The name comparison ignores case and the first match wins.
  for (WORD i = 0; r && i < record->EntryCount; ++i, r = NextRecord(r))
    if (lstrcmpiA(RecordName(r), name) == 0) return r;
  return nullptr;
}

int CompareRecordVersion(const BYTE* directoryRecord, const char* path) {
  if (!RecordHasVersion(directoryRecord)) return COPY_OURS;
  DWORD ms, ls;
  if (ReadFileVersion(path, &ms, &ls))
    return ms == RecordFileVersionMS(directoryRecord) && ls == RecordFileVersionLS(directoryRecord) ? COPY_OURS
                                                                                                   : COPY_OTHER;
  // No version could be read, so this open only finds out why. It shares every access, so a
  // sharing violation means that another holder excludes readers; a missing file ends as
  // COPY_OTHER.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? COPY_UNREADABLE : COPY_OTHER;
  CloseHandle(file);
  return COPY_OTHER;
}

BOOL PluginsFolderCounted(const UninstallRecord* record, const char* folder, char* path) {
  DWORD count = 0;
  // The order matters: the first call fills path, which the other two then look up. Only the
  // existence of a count is asked for, not its value.
  return PluginsFolderHolds(folder, path) && RecordHasText(record, TRAILER_COUNTED, path) &&
         ReadSharedCount(path, &count);
}

// The file part of a directory record's name.
static const char* FilePart(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\') last = p + 1;
  return last;
}

BOOL CountedFileHolds(const UninstallRecord* record, const char* installDir, const char* path, char* scratch) {
  DWORD count = 0;
  int cut = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\') cut = i;
  // A cut below 3 means a file directly in a drive's root, as in C:\a.dll, where the backslash is
  // at 2.
  if (cut < 3 || !ReadSharedCount(path, &count) || IsLink(path)) return FALSE;
  const char* name = path + cut + 1;
  // The limit includes the terminator, so cut characters are copied and the backslash is left off:
  // C:\App\a.dll gives C:\App.
  lstrcpynA(scratch, path, cut + 1);  // the folder
  if (lstrcmpiA(name, PLUGIN_FILE) == 0)
    return RecordHasText(record, TRAILER_PLUGINS, scratch) && !IsLink(scratch);
  const BYTE* r = record->Directory;
  BOOL shared = FALSE;
  for (WORD i = 0; !shared && i < record->EntryCount; ++i, r = NextRecord(r))
    shared = (RecordFlags(r) & RF_SHARED) && !(RecordFlags(r) & RF_SUPPORT) && lstrcmpiA(FilePart(RecordName(r)), name) == 0;
  if (!shared) return FALSE;
  // Where the shared placement can put it: the system folder, or the
  // install folder when the file-placement service names no other.
  char* folder = AllocScratch(PATH_SIZE);
  if (!folder) return FALSE;
  lstrcpynA(folder, installDir, PATH_SIZE);
  StripBackslash(folder);
  // Compared before the same buffer is reused for the system folder.
  BOOL holds = lstrcmpiA(scratch, folder) == 0;
  UINT n = GetSystemDirectoryA(folder, PATH_SIZE);
  // A result of PATH_SIZE or more is the size needed, with no usable path in the buffer; 0 is a
  // failure.
  if (!holds && n > 0 && n < PATH_SIZE) {
    StripBackslash(folder);
    holds = lstrcmpiA(scratch, folder) == 0;
  }
  FreeScratch(folder);
  return holds;
}
