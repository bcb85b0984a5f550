// Every file and folder that the installation writes or makes is a target of
// the run, known by its full path and recorded on its first touch: whether it
// existed, its backup, whether this run wrote it. The rollback and the commit
// walk these records and nothing else, and each record is journalled on disk
// before its step (engine/journal.h), so that a killed run is undone by the
// next one.
#pragma once
#include "common/platform.h"

// ExtractEntry with every file and folder that it makes recorded first: a
// file that exists is backed up before every attempt to overwrite it until
// a backup exists, and is not overwritten without one.
int ExtractTarget(const char* name, const BYTE* record, const char* directory);

// Before a creation of the file at path (_lcreat) outside ExtractTarget:
// TRUE when it may be created now; FALSE when its backup could not be made
// (or the record or its journal entry could not be written).
BOOL PrepareTarget(const char* path);
// The creation succeeded: this run wrote the file.
void NoteTargetWritten(const char* path);
// TRUE when this run created (and so wrote) the file at path.
BOOL TargetWritten(const char* path);


// A complete tilde file that the commit gives its real name: journalled,
// then listed in the deferred replacement list. 0, or 37.
int AddDeferredTarget(const char* tildePath);

// The transaction. Begin opens the journal in InstallDir (a run whose
// journal cannot be written goes on without one); commit and rollback walk
// the records, close the journal and forget the records and the deferred
// replacement list.
void BeginTargets();
// RESULT_OK, or what CommitReplacements reports: the commit stands either
// way. The journal stays open: the registration is part of the transaction.
int CommitTargets();
// After the registration: the journal and its key go.
void EndTransaction();
// Puts back every backup, deletes every file this run created and removes
// the folders it made when they are empty. A backup that cannot be put back
// is kept, stays in the journal and is named in a message.
void RollBackTargets();
