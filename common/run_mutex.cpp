/*
 * Claims a named mutex without waiting and keeps its handle in RunMutex, so repeated takes succeed
 * at once and one release undoes them all.
 */
#include "common/run_mutex.h"

namespace {
HANDLE RunMutex;
}

BOOL TakeRunMutex() {
  if (RunMutex) return TRUE;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, RUN_MUTEX_NAME);
  if (!mutex) return FALSE;
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return FALSE;
  }
  RunMutex = mutex;
  return TRUE;
}

void ReleaseRunMutex() {
  if (!RunMutex) return;
  ReleaseMutex(RunMutex);
  CloseHandle(RunMutex);
  RunMutex = nullptr;
}
