// One run at a time of the setup program or the uninstaller, across sessions:
// a silent run has no window for a class lookup to find, and an interrupted
// run's journal must never be replayed while its owner still runs.
//
// The lock is a file in the programs' data folder, opened without sharing:
// only administrators can create or hold it (a named object in the global
// namespace could be taken first by any program), and the system closes it,
// and so releases the lock, when its holder dies. Builds that used the
// global mutex "Global\TovanZephyronSetupRun" are not excluded by it.
#pragma once
#include "common/platform.h"

#define RUN_LOCK_NAME "\\run.lock"

enum {
  LOCK_TAKEN = 0,
  LOCK_BUSY = 1,        // another run holds it
  LOCK_UNSAFE = 2,      // the data folder exists and is not safe (DataFolderUnsafe)
  LOCK_NO_FOLDER = 3,   // the data folder or the lock cannot be made (GetLastError)
};

// Takes the lock: LOCK_TAKEN (also when this process holds it already) or
// why not. folder (PATH_SIZE bytes) receives the data folder's path, for the
// message that names it.
int TakeRunLock(char* folder);
// TRUE when this process holds the lock, taking it if it can.
BOOL TakeRunMutex();
// Releases the lock; the lock file goes, and the data folder (and the
// vendor's folder above it) too when nothing else is left in it.
void ReleaseRunMutex();
