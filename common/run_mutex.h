// One run at a time of the setup program or the uninstaller, across sessions:
// a silent run has no window for a class lookup to find, and an interrupted
// run's journal must never be replayed while its owner still runs.
#pragma once
#include "common/platform.h"

#define RUN_MUTEX_NAME "Global\\TovanZephyronSetupRun"

// Takes the mutex; TRUE when this process now owns it (also when an earlier
// owner died holding it). FALSE: another run is in progress.
BOOL TakeRunMutex();
void ReleaseRunMutex();
