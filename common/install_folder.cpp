// The file-system half of the install folder's normal form.
#include "common/install_folder.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "resources/string_ids.h"

// Doubled separators collapsed (behind the two of a share's name), forward
// ones made backslashes.
static void CollapseSeparators(char* path) {
  int out = 0;
  for (int in = 0; path[in]; ++in) {
    char c = path[in] == '/' ? '\\' : path[in];
    if (c == '\\' && out >= 2 && path[out - 1] == '\\') continue;
    path[out++] = c;
  }
  path[out] = 0;
}

// The long form of the longest part of path that exists, the rest as it is
// (C:\PROGRA~1 is a second spelling of one folder). work: 2 * PATH_SIZE.
static void LongForm(char* path, char* work) {
  for (int end = lstrlenA(path); end > 3;) {
    lstrcpynA(work, path, end + 1);
    char* out = work + PATH_SIZE;
    DWORD length = GetLongPathNameA(work, out, PATH_SIZE);
    if (length > 0 && length < PATH_SIZE && (int)length + lstrlenA(path + end) < PATH_SIZE) {
      lstrcatA(out, path + end);
      lstrcpyA(path, out);
      return;
    }
    do --end;
    while (end > 3 && path[end] != '\\');
  }
}

// An existing folder that is a link (a junction or a symbolic link) or no
// folder at all. Judged on the handle: a name checked first and opened
// later could be swapped in between.
static BOOL IsLinkOrFile(const char* path) {
  HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;  // missing: the page offers to make it
  BY_HANDLE_FILE_INFORMATION info;
  BOOL known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return !known || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int NormalizeInstallFolder(char* folder) {
  int refusal = JudgeFolderText(folder);
  if (refusal) return refusal;
  char* work = AllocScratch(3 * PATH_SIZE);
  if (!work) return MSG_NO_MEMORY;
  CollapseSeparators(folder);
  DWORD length = GetFullPathNameA(folder, PATH_SIZE, work, nullptr);
  if (length == 0 || length >= PATH_SIZE - 1) {
    FreeScratch(work);
    return MSG_INVALID_DIRECTORY;
  }
  lstrcpyA(folder, work);
  StripBackslash(folder);
  refusal = JudgeFolderText(folder);
  if (!refusal) {
    LongForm(folder, work);
    StripBackslash(folder);
    refusal = JudgeFolderText(folder);
  }
  // The handle decides on Windows; Wine follows a link whatever the flag
  // and reports it only in the name's attributes, which are asked as well.
  DWORD attributes = GetFileAttributesA(folder);
  if (!refusal && attributes != INVALID_FILE_ATTRIBUTES &&
      ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsLinkOrFile(folder)))
    refusal = MSG_FOLDER_BAD_NAME;
  FreeScratch(work);
  return refusal;
}
