// The run's ledger: the one place that knows what this run changed, from the
// directory page's first folder to the commit. Each change is recorded (and
// journalled, engine/journal.h) before it is made, so that Quit, a failure
// and a kill all end in the machine as it was; the folders that the run made
// go into the uninstaller's record from here. The work is the engine's
// (engine/targets.cpp); the directory page, the extraction and the data
// folder call it.
#pragma once
#include "common/platform.h"

// Before the directory page makes the folder at path: recorded as this run's,
// listed under the journal's key and journalled (the journal opens with the
// first such folder). FALSE when it cannot be recorded: the folder is then
// not made.
BOOL LedgerFolderToMake(const char* path);

// The changes of an extraction (archive/extract.cpp), each reported with its
// full path. Outside the placement of the payload's files only a made folder
// is recorded, and every change is allowed.
enum {
  LEDGER_FILE_TO_CREATE,  // before every attempt to create the file (FALSE: do not, as if it failed)
  LEDGER_FILE_CREATED,    // the creation succeeded: this run wrote the file
  LEDGER_FOLDER_TO_MAKE,  // before a folder of an entry's name is made (FALSE: do not make it)
  LEDGER_FOLDER_MADE,     // a folder was made, here or by the data folder: it goes into the uninstaller's record
};
BOOL LedgerChange(int change, const char* path);

// The n-th folder (from 0) that this run made, without a trailing backslash,
// for the uninstaller's record; null past the last one.
const char* LedgerMadeFolder(DWORD n);

// The end of a run that did not reach its commit (Quit on a later page, a
// check that failed, a silent run that stopped before its installation):
// the folders that the directory page made are removed when empty, and the
// journal with its key.
void LedgerEndRun();
