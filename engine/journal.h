// The on-disk journal of the install transaction: one text line per step,
// written before the step, so that a run that is killed (or crashes) leaves
// behind what it was about to do. The file lies in the install folder, its
// path in one HKLM value while the transaction runs; the next run replays it
// backwards (killed before the commit) or forwards (killed during the
// commit).
#pragma once
#include "common/platform.h"

// Entry kinds; each line is the kind, a space, the text and CR LF.
enum JournalKind {
  JOURNAL_INSTALL_DIR = 'D',  // the install folder (first line)
  JOURNAL_PLUGINS_DIR = 'P',  // a Plugins folder the run writes into
  JOURNAL_FOLDER = 'F',       // a folder about to be made (or made by the directory page)
  JOURNAL_NEW_FILE = 'N',     // a file that did not exist, about to be created
  JOURNAL_BACKUP = 'B',       // "backup|target": the copy about to be made
  JOURNAL_OVERWRITE = 'W',    // a file with a complete backup, about to be overwritten
  JOURNAL_DEFERRED = 'S',     // a complete tilde file, to be renamed by the commit
  JOURNAL_COMMIT = 'K',       // the commit begins
};

// Opens (creates) the journal in InstallDir and records its path in the
// registry. FALSE when either cannot be done.
BOOL OpenJournal();
// Appends one entry (second text, when given, behind a '|'); TRUE when it
// was written or no journal is open.
BOOL JournalEntry(char kind, const char* text, const char* second = nullptr);
// Forces what was written to the disk: at the phase boundaries.
void FlushJournal();
// Closes and deletes the journal and its registry value.
void RemoveJournal();
// Closes the journal, keeping the file and the value for the next run.
void KeepJournal();
// Replaces the journal's entries by these lines (each "K text\r\n"),
// behind its header: the entries that a rollback could not carry out.
BOOL RewriteJournal(const char* lines);

// Message 45 for the "B backup|target" lines among these.
void ReportKeptBackups(const char* lines);

// The next run: replays a journal that a killed run left behind. Call once
// the main window exists, under the run mutex.
void RecoverInterruptedRun();
