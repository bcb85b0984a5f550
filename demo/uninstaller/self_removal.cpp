// A running program cannot delete its own file: a copy in a private folder
// below the programs' data folder (not below %TEMP%, whose parent belongs to
// the user, who could swap the protected folder) waits for this process to end, deletes the original and
// the folders the installations created when they are empty, and is itself
// deleted, with its folder, at the next restart.
//
// The copy is told what to delete only by handles that it inherits: this
// process (to wait for) and this program's own file, opened with DELETE
// access. A command line cannot make it delete anything else: a handle
// value that names no such object in the copy's own table does nothing, and
// the file must be byte for byte the copy's own image.
#include "uninstall.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/data_folder.h"
#include "common/private_folder.h"
#include "common/setup_state.h"

typedef BOOL(WINAPI* SetFileInformationByHandleFn)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
typedef DWORD(WINAPI* GetFinalPathNameByHandleFn)(HANDLE, LPSTR, DWORD, DWORD);

static FARPROC Kernel32Function(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

BOOL ScheduleSelfRemoval(const char* ownPath) {
  char* folder = AllocScratch(PATH_SIZE);
  char* copy = AllocScratch(PATH_SIZE);
  char* commandLine = AllocScratch(PATH_SIZE + 64);
  char* systemDir = AllocScratch(PATH_SIZE);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = INVALID_HANDLE_VALUE, self = nullptr;
  BOOL started = FALSE;
  if (folder && copy && commandLine && systemDir && OpenDataFolder(folder) &&
      CreatePrivateFolder(folder, "npu", folder) &&
      GetSystemDirectoryA(systemDir, PATH_SIZE) > 0) {
    wsprintfA(copy, "%s\\npu32.exe", folder);
    // Never over a file that is there: the folder is new, so one that is
    // there was put in by someone else.
    file = CopyFileA(ownPath, copy, TRUE)
               ? CreateFileA(ownPath, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                             OPEN_EXISTING, 0, nullptr)
               : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0)) {
      wsprintfA(commandLine, "\"%s\" /r %lx %lx", copy, (unsigned long)(ULONG_PTR)self,
                (unsigned long)(ULONG_PTR)file);
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process = {};
      // The copy must not stand in the install folder, or that folder could
      // never be removed, nor in a folder that others can write to: it runs
      // in the system directory.
      started = CreateProcessA(copy, commandLine, nullptr, nullptr, TRUE, 0, nullptr, systemDir, &startup, &process);
      if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    }
    if (!started) {
      DeleteFileA(copy);
      RemoveDirectoryA(folder);
      LogLine("The uninstaller could not start its removal copy: %s stays", ownPath);
    }
  }
  if (self) CloseHandle(self);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  FreeScratch(systemDir);
  FreeScratch(commandLine);
  FreeScratch(copy);
  FreeScratch(folder);
  return started;
}

static BOOL ParseHandle(const char** p, HANDLE* handle) {
  while (**p == ' ') ++*p;
  ULONG_PTR value = 0;
  int digits = 0;
  for (;; ++*p, ++digits) {
    char c = **p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0 || digits == 8) break;
    value = value * 16 + (ULONG_PTR)d;
  }
  *handle = (HANDLE)value;
  return digits > 0 && value != 0 && (**p == ' ' || **p == 0);
}

// Reads a whole file through a handle, from its start, into a global block.
static BYTE* ReadThrough(HANDLE file, HGLOBAL* block, DWORD* size) {
  *block = nullptr;
  *size = GetFileSize(file, nullptr);
  if (*size == INVALID_FILE_SIZE || *size == 0 || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) return nullptr;
  BYTE* data = (BYTE*)AllocGlobalBlock(block, *size);
  DWORD got = 0;
  if (data && (!ReadFile(file, data, *size, &got, nullptr) || got != *size)) {
    FreeGlobalBlock(block);
    data = nullptr;
  }
  return data;
}

// TRUE when the file behind the handle holds exactly this program's image.
static BOOL IsOwnImage(HANDLE file, const BYTE* own, DWORD ownSize) {
  HGLOBAL block = nullptr;
  DWORD size = 0;
  const BYTE* data = ReadThrough(file, &block, &size);
  BOOL same = data && size == ownSize;
  for (DWORD i = 0; same && i < size; ++i) same = data[i] == own[i];
  FreeGlobalBlock(&block);
  return same;
}

// Deletes the file behind the handle: it goes when the last handle to it is
// closed. The original stays locked for a moment after its process ended.
static BOOL DeleteThroughHandle(HANDLE file) {
  SetFileInformationByHandleFn setInformation =
      (SetFileInformationByHandleFn)(void*)Kernel32Function("SetFileInformationByHandle");
  if (!setInformation) return FALSE;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (setInformation(file, FileDispositionInfo, &disposition, sizeof disposition)) return TRUE;
    Sleep(100);
  }
  return FALSE;
}

// The original's folder: the install folder, which the record's created
// folders are judged against; a record without a trailer names no folders,
// so this folder goes when it is empty, as older uninstallers did. path
// receives it ("" when it cannot be told).
static void FolderOf(HANDLE file, char* path) {
  path[0] = 0;
  GetFinalPathNameByHandleFn finalPath = (GetFinalPathNameByHandleFn)(void*)Kernel32Function("GetFinalPathNameByHandleA");
  DWORD n = finalPath ? finalPath(file, path, PATH_SIZE, 0) : 0;
  if (n == 0 || n >= PATH_SIZE) {
    path[0] = 0;
    return;
  }
  if (path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\')
    for (int i = 0; (path[i] = path[i + 4]) != 0; ++i) {
    }
  int cut = 0;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\') cut = i;
  path[cut] = 0;
}

int FinishSelfRemoval(const char* arguments) {
  HANDLE parent = nullptr, file = nullptr;
  const char* p = arguments;
  if (!ParseHandle(&p, &parent) || !ParseHandle(&p, &file)) return 1639;
  // Only a process that started this copy and a disk file are accepted.
  if (GetProcessId(parent) == 0 || GetFileType(file) != FILE_TYPE_DISK) return 1639;
  char* self = AllocScratch(2 * PATH_SIZE);
  if (!self) return 1603;
  char* path = self + PATH_SIZE;
  HGLOBAL ownBlock = nullptr;
  DWORD ownSize = 0;
  BYTE* own = nullptr;
  if (GetModuleFileNameA(nullptr, self, PATH_SIZE)) {
    HANDLE image = CreateFileA(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (image != INVALID_HANDLE_VALUE) {
      own = ReadThrough(image, &ownBlock, &ownSize);
      CloseHandle(image);
    }
  }
  int code = 1603;
  UninstallRecord record;
  BOOL genuine = own && IsOwnImage(file, own, ownSize) && ReadUninstallRecord(own, ownSize, &record) == RECORD_OK;
  if (genuine) {
    // The uninstaller starts this copy before its last message, which waits
    // for its user.
    WaitForSingleObject(parent, INFINITE);
    FolderOf(file, path);
    if (DeleteThroughHandle(file)) code = 0;
    CloseHandle(file);  // the deletion happens here
    file = nullptr;
    if (record.Texts) RemoveCreatedFolders(&record, path);
    else if (path[0]) RemoveDirectoryA(path);  // only when empty: a user's own files keep it
  }
  FreeGlobalBlock(&ownBlock);
  if (file) CloseHandle(file);
  CloseHandle(parent);
  // The copy and its folder go at the next restart, in this order; a
  // program started with handles that are not its parent's schedules
  // nothing (it may be the installed uninstaller itself).
  if (genuine) {
    MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    for (int i = lstrlenA(self) - 1; i > 0; --i) {
      if (self[i] == '\\') {
        self[i] = 0;
        MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        break;
      }
    }
  }
  FreeScratch(self);
  return code;
}
