#include "common/run_mutex.h"
#include "common/data_folder.h"
#include "common/setup_state.h"

namespace {
HANDLE RunLock = INVALID_HANDLE_VALUE;
}

int TakeRunLock(char* folder) {
  if (RunLock != INVALID_HANDLE_VALUE) return LOCK_TAKEN;
  if (!OpenDataFolder(folder)) return DataFolderUnsafe() ? LOCK_UNSAFE : LOCK_NO_FOLDER;
  char path[PATH_SIZE];
  lstrcpyA(path, folder);
  lstrcatA(path, RUN_LOCK_NAME);
  // No sharing at all: a second opener fails with a sharing violation while
  // the holder lives. Deleted when the last handle closes, also the one that
  // a killed holder leaves to the system.
  HANDLE lock = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return LOCK_BUSY;
    return LOCK_NO_FOLDER;
  }
  RunLock = lock;
  return LOCK_TAKEN;
}

BOOL TakeRunMutex() {
  char folder[PATH_SIZE];
  return TakeRunLock(folder) == LOCK_TAKEN;
}

void ReleaseRunMutex() {
  if (RunLock == INVALID_HANDLE_VALUE) return;
  CloseHandle(RunLock);
  RunLock = INVALID_HANDLE_VALUE;
  RemoveEmptyDataFolder();
}
