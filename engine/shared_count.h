// The run's shared-file counts (SharedDLLs): each file that the installation
// placed or uses as a shared one is counted once per install folder, and the
// increment is undone by the rollback or, after a kill, by the next start.
#pragma once
#include "common/platform.h"
#include "archive/uninstall_record.h"

// Notes the file at path (its full path, where the run put it or found it)
// for this installation's count; existed: the file was there before this
// run wrote it, so a missing count starts at 1 (an unknown user) before the
// run's own. Not again when this run or the folder's earlier record counted
// it; the file is marked counted for the new record either way.
void CountSharedFile(const char* path, BOOL existed);
// The step that adds the noted counts, the run's last before the commit.
// The counts before it go under the journal's key first, so that the next
// start puts them back after a kill before the commit. A count that cannot
// be written is logged; the removal then finds none and keeps the file.
void ApplySharedCounts();
struct JournalRoots;
// The recovery of a run killed before its commit: the counts that it had
// journalled under key put back (each of a file below its roots), and the
// SharedDLLs key removed when that leaves it empty.
void RestoreJournalledSharedCounts(HKEY key, const JournalRoots* roots);
// The marks for the new record's trailer.
BOOL AddSharedCountMarks(TrailerList* list);
// The rollback: every count that ApplySharedCounts added back to what it was.
void UndoSharedCounts();
// The commit: the counts stay.
void ForgetSharedCounts();
