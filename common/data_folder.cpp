#include "common/data_folder.h"
#include "common/paths.h"
#include "common/private_folder.h"
#include "common/registry_names.h"
#include "common/setup_state.h"

// Room behind the folder for a backslash and a file name of the programs' own.
static const int FileNameRoom = 16;

BOOL ProgramFilesFolder(const char* suffix, int room, char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY_CURRENT_VERSION, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0, size = PATH_SIZE;
  LONG result = RegQueryValueExA(key, VALUE_PROGRAM_FILES_DIR, nullptr, &type, (BYTE*)path, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ || size == 0) return FALSE;
  path[size < PATH_SIZE ? size : PATH_SIZE - 1] = 0;
  int length = lstrlenA(path);
  while (length > 0 && path[length - 1] == '\\') path[--length] = 0;
  if (length == 0 || length + lstrlenA(suffix) + room >= PATH_SIZE) return FALSE;
  lstrcatA(path, suffix);
  return TRUE;
}

// Without the registry value the folder goes where Windows puts Program
// Files: on the system drive.
static BOOL DefaultDataFolder(char* folder) {
  UINT n = GetWindowsDirectoryA(folder, PATH_SIZE);
  if (n < 2 || n >= PATH_SIZE || folder[1] != ':') return FALSE;
  folder[2] = 0;
  lstrcatA(folder, "\\Program Files" DATA_FOLDER_PART);
  return TRUE;
}

// Creates each missing folder of the chain below the drive; only the last
// one, the data folder itself, gets the protected descriptor.
static BOOL MakeFolderChain(char* folder, SECURITY_ATTRIBUTES* attributes) {
  for (char* p = folder + 3; *p; ++p) {
    if (*p != '\\') continue;
    *p = 0;
    BOOL made = CreateDirectoryA(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    *p = '\\';
    if (!made) return FALSE;
  }
  return CreateDirectoryA(folder, attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
}

BOOL OpenDataFolder(char* folder) {
  if (!ProgramFilesFolder(DATA_FOLDER_PART, FileNameRoom, folder) && !DefaultDataFolder(folder)) return FALSE;
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
  if (RunsElevated()) {
    security.lpSecurityDescriptor = BuildAdminOnlyDescriptor();
    if (!security.lpSecurityDescriptor) return FALSE;
  }
  BOOL made = MakeFolderChain(folder, &security);
  if (security.lpSecurityDescriptor) LocalFree(security.lpSecurityDescriptor);
  return made;
}
