// A running program cannot delete its own file: a copy in the temporary
// folder waits for this process to end, deletes the original and the install
// directory when it is empty, and is itself deleted at the next restart.
#include "uninstall.h"
#include "common/memory.h"
#include "common/setup_state.h"

void ScheduleSelfRemoval(const char* ownPath) {
  char* copy = AllocScratch(PATH_SIZE);
  char* commandLine = AllocScratch(2 * PATH_SIZE + 64);
  if (copy && commandLine) {
    DWORD n = GetTempPathA(PATH_SIZE - 32, copy);
    if (n > 0 && n < PATH_SIZE - 32) {
      wsprintfA(copy + n, "npu%lx.exe", (unsigned long)GetCurrentProcessId());
      if (CopyFileA(ownPath, copy, FALSE)) {
        wsprintfA(commandLine, "\"%s\" /remove %lu \"%s\"", copy, (unsigned long)GetCurrentProcessId(), ownPath);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        // The copy must not stand in the install directory, or that
        // directory could never be removed: it starts in the temporary folder.
        char saved = copy[n];
        copy[n] = 0;
        char* folder = AllocScratch(PATH_SIZE);
        if (folder) lstrcpyA(folder, copy);
        copy[n] = saved;
        BOOL started = folder && CreateProcessA(copy, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder,
                                                &startup, &process);
        FreeScratch(folder);
        if (started) {
          CloseHandle(process.hThread);
          CloseHandle(process.hProcess);
        } else {
          DeleteFileA(copy);
        }
      }
    }
  }
  FreeScratch(commandLine);
  FreeScratch(copy);
}

// "/remove PID "original path""
int FinishSelfRemoval(const char* commandLine) {
  const char* p = commandLine;
  while (*p && *p != ' ') ++p;
  DWORD pid = 0;
  while (*p == ' ') ++p;
  while (*p >= '0' && *p <= '9') pid = pid * 10 + (DWORD)(*p++ - '0');
  while (*p == ' ') ++p;
  if (*p != '"') return 1;
  char* original = AllocScratch(PATH_SIZE);
  if (!original) return 1;
  int n = 0;
  for (++p; *p && *p != '"' && n < PATH_SIZE - 1; ++p) original[n++] = *p;

  HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (parent) {
    WaitForSingleObject(parent, 60000);
    CloseHandle(parent);
  }
  // The file stays locked for a moment after its process has ended.
  for (int attempt = 0; attempt < 50 && GetFileAttributesA(original) != INVALID_FILE_ATTRIBUTES; ++attempt) {
    if (DeleteFileA(original)) break;
    Sleep(100);
  }
  for (int i = lstrlenA(original) - 1; i > 0; --i) {
    if (original[i] == '\\') {
      original[i] = 0;
      RemoveDirectoryA(original);  // only when empty: a user's own files keep it
      break;
    }
  }
  FreeScratch(original);

  char* self = AllocScratch(PATH_SIZE);
  if (self && GetModuleFileNameA(nullptr, self, PATH_SIZE))
    MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  FreeScratch(self);
  return 0;
}
