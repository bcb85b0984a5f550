// The run's ledger: the one place that knows what this run changed, from the
// directory page's first folder to the commit. Each change is recorded (and
// journalled, engine/journal.h) before it is made, so that Quit, a failure
// and a kill all end in the machine as it was. The work is the engine's
// (engine/targets.cpp); the directory page calls it too.
#pragma once
#include "common/platform.h"

// Before the directory page makes the folder at path: recorded as this run's,
// listed under the journal's key and journalled (the journal opens with the
// first such folder). FALSE when it cannot be recorded: the folder is then
// not made.
BOOL LedgerFolderToMake(const char* path);
// The end of a run that did not reach its commit (Quit on a later page, a
// check that failed, a silent run that stopped before its installation):
// the folders that the directory page made are removed when empty, and the
// journal with its key.
void LedgerEndRun();
