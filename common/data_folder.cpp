#include "common/data_folder.h"
#include "common/registry_keys.h"
#include <aclapi.h>
#include "common/run_ledger.h"
#include "common/paths.h"
#include "common/private_folder.h"
#include "common/registry_names.h"
#include "common/setup_state.h"

// Room behind the folder for a backslash and a file name of the programs' own.
static const int FileNameRoom = 16;

static BOOL Unsafe;

BOOL ProgramFilesFolder(const char* suffix, int room, char* path) {
  HKEY key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, KEY_CURRENT_VERSION, KEY_READ, &key)) return FALSE;
  DWORD type = 0, size = PATH_SIZE;
  LONG result = QueryValue(key, VALUE_PROGRAM_FILES_DIR, &type, path, &size);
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

// The data folder's path: below Program Files, or the default.
static BOOL DataFolderPath(char* folder) {
  return ProgramFilesFolder(DATA_FOLDER_PART, FileNameRoom, folder) || DefaultDataFolder(folder);
}

// Creates each missing folder of the chain below the drive; only the last
// one, the data folder itself, gets the protected descriptor. A folder above
// it that this run makes (the vendor's) is one that the installation made:
// the default install folder lies in it too, and the uninstaller removes it
// with the install folder when it is empty.
static BOOL MakeFolderChain(char* folder, SECURITY_ATTRIBUTES* attributes) {
  for (char* p = folder + 3; *p; ++p) {
    if (*p != '\\') continue;
    *p = 0;
    BOOL made = CreateDirectoryA(folder, nullptr) && LedgerChange(LEDGER_FOLDER_MADE, folder);
    made = made || GetLastError() == ERROR_ALREADY_EXISTS;
    *p = '\\';
    if (!made) return FALSE;
  }
  return CreateDirectoryA(folder, attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
}

static BOOL IsTrustedSid(PSID sid) {
  return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid);
}

BOOL DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR descriptor) {
  // Any right that changes the folder, what it holds, or who may do so.
  const ACCESS_MASK writeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                  FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                  GENERIC_ALL;
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !IsTrustedSid(owner)) return FALSE;
  PACL dacl = nullptr;
  // No DACL at all grants everyone everything.
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return FALSE;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, (void**)&ace)) return FALSE;
    if (ace->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Allowing entries of other kinds (object, callback) have no place here.
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) return FALSE;
    ACCESS_ALLOWED_ACE* allowed = (ACCESS_ALLOWED_ACE*)ace;
    if ((allowed->Mask & writeRights) && !IsTrustedSid((PSID)&allowed->SidStart)) return FALSE;
  }
  return TRUE;
}

// Wine keeps no descriptor: what it reports is made from the Unix file mode
// (owner: the user), so there is nothing to judge.
static BOOL SystemKeepsDescriptors() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return !(ntdll && GetProcAddress(ntdll, "wine_get_version"));
}

// An existing folder, judged on one handle of the folder itself (a link
// there is opened as the link): a folder, no reparse point, and a descriptor
// that only Administrators and SYSTEM can change.
static BOOL ExistingFolderIsSafe(const char* folder) {
  HANDLE handle = CreateFileA(folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  BY_HANDLE_FILE_INFORMATION information;
  BOOL safe = GetFileInformationByHandle(handle, &information) &&
              (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
              !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (safe && SystemKeepsDescriptors()) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    safe = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
           DescriptorIsAdminOnly(descriptor);
    if (descriptor) LocalFree(descriptor);
  }
  CloseHandle(handle);
  return safe;
}

BOOL OpenDataFolder(char* folder) {
  Unsafe = FALSE;
  if (!DataFolderPath(folder)) return FALSE;
  if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES) {
    Unsafe = !ExistingFolderIsSafe(folder);
    return !Unsafe;
  }
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
  if (RunsElevated()) {
    security.lpSecurityDescriptor = BuildAdminOnlyDescriptor();
    if (!security.lpSecurityDescriptor) return FALSE;
  }
  BOOL made = MakeFolderChain(folder, &security);
  if (security.lpSecurityDescriptor) LocalFree(security.lpSecurityDescriptor);
  return made;
}

BOOL DataFolderUnsafe() { return Unsafe; }

void RemoveEmptyDataFolder() {
  char folder[PATH_SIZE];
  if (!DataFolderPath(folder)) return;
  // The data folder, then the vendor's folder above it, each only when empty.
  for (int step = 0; step < 2 && RemoveDirectoryA(folder); ++step) {
    char* last = folder + lstrlenA(folder);
    while (last > folder && *last != '\\') --last;
    *last = 0;
  }
}
