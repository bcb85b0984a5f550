#include "common/record_rules.h"
#include "archive/directory.h"
#include "common/file_names.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "common/version_api.h"

static BOOL IsLink(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// TRUE when no component of path from index start on is a link.
static BOOL NoLinkFrom(char* path, int start) {
  for (int at = start; path[at]; ++at) {
    if (path[at] != '\\') continue;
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
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? COPY_UNREADABLE : COPY_OTHER;
  CloseHandle(file);
  return COPY_OTHER;
}
