// The on-disk journal of the install transaction: one text line per step,
// written before the step, so that a run that is killed (or crashes) leaves
// behind what it was about to do. The file lies in the programs' data folder
// (administrators only); its HKLM key, written and flushed before the file
// exists, holds the roots that the recovery trusts. The next run replays it
// backwards (killed before the commit) or forwards (killed during the
// commit), and only when every line is one that a run can have written.
#pragma once
#include "common/platform.h"
#include "common/registry_names.h"

// Entry kinds; each line is the kind, a space, the text and CR LF.
enum JournalKind {
  JOURNAL_FOLDER = 'F',       // a folder about to be made (by the directory page or the extraction)
  JOURNAL_NEW_FILE = 'N',     // a file that did not exist, about to be created
  JOURNAL_BACKUP = 'B',       // "backup|target": the copy about to be made
  JOURNAL_OVERWRITE = 'W',    // a file with a complete backup, about to be overwritten
  JOURNAL_DEFERRED = 'S',     // a complete tilde file, to be renamed by the commit
  JOURNAL_COMMIT = 'K',       // the commit begins
};

// The journal's key below HKLM: its roots while a transaction runs.
#define JOURNAL_KEY KEY_PRODUCT "\\Journal"
#define JOURNAL_FILE_NAME "Install.jnl"

// Writes the roots of the run (the install folder, the Plugins folders, the
// payload's shared names) under the journal's key, flushes it, then creates
// the journal in the data folder. FALSE, and nothing left, when any of it
// cannot be done or the journal's name is taken by a link. The file holds
// steps only: the roots are the key's.
BOOL OpenJournal();
// TRUE while this run's journal is open.
BOOL JournalOpen();
// Writes the roots again (the install folder or the browsers chosen since
// the journal was opened) and flushes them, before the entries that need them.
BOOL RefreshJournalRoots();
// Adds a folder that the directory page is about to make to the key's list
// of such folders, flushed before its journal entry.
BOOL AddJournalMadeFolder(const char* folder);
// Appends one entry (second text, when given, behind a '|'); TRUE when it
// was written or no journal is open.
BOOL JournalEntry(char kind, const char* text, const char* second = nullptr);
// Forces what was written to the disk: at the phase boundaries.
void FlushJournal();
// Closes and deletes the journal and its key.
void RemoveJournal();
// Closes the journal, keeping the file and the key for the next run.
void KeepJournal();
// Replaces the journal's entries by these lines (each "K text\r\n"): the
// entries that a rollback could not carry out.
BOOL RewriteJournal(const char* lines);

// Message 45 for the "B backup|target" lines among these.
void ReportKeptBackups(const char* lines);

// The next run: replays a journal that a killed run left behind. Call once
// the main window exists, under the run lock. FALSE when a journal is kept
// (a backup that cannot be put back, or a journal that breaks the rules):
// the run ends there, so that no transaction starts over a kept one.
BOOL RecoverInterruptedRun();

// For the recovery: the journal's path in the data folder (PATH_SIZE bytes),
// the journal taken as the one to rewrite, and the removal of its key.
BOOL JournalFilePath(char* path);
BOOL UseJournalFile();
void RemoveJournalKey();
// Opens the journal for access without following a link: FALSE (handle
// closed) when the name is a link, a folder or a file with more than one name.
BOOL OpenJournalChecked(const char* path, DWORD access, DWORD disposition, HANDLE* file);
