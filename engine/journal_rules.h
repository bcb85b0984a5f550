// What a run of this program can have written into its journal, judged
// against the roots that its HKLM key holds (never against the file: the
// roots are written and flushed before the file exists). The recovery
// replays a journal only when every line passes; one line that no run can
// have written means the file is not the run's, and nothing in it is done.
// Text only, no file system: the same rules run on the host and in the fuzzer.
#pragma once
#include "common/platform.h"
#include "common/setup_state.h"

enum { JOURNAL_MAX_PLUGINS = 2, JOURNAL_SHARED_SIZE = 520, JOURNAL_MADE_SIZE = 4 * PATH_SIZE };

struct JournalRoots {
  char Folder[PATH_SIZE];  // the install folder, ending in a backslash
  char System[PATH_SIZE];  // the system folder, ending in a backslash
  char Plugins[JOURNAL_MAX_PLUGINS][PATH_SIZE];  // each ending in a backslash
  int PluginCount;
  char Shared[JOURNAL_SHARED_SIZE];  // names the payload marks shared, each zero-terminated, an empty one last
  char Made[JOURNAL_MADE_SIZE];      // folders the directory page made, each ending in a backslash, likewise
};

// A full path in normal form: a drive, then components that are neither
// empty, "." nor "..", end in no blank or dot and hold no character that a
// file name cannot; a trailing backslash only when folder is set.
BOOL IsNormalPath(const char* path, BOOL folder);
// A usable root: a normal folder path ending in a backslash, below a drive's root.
BOOL IsRootFolder(const char* path);

// A file the run may have created, overwritten or renamed: below the install
// folder or a Plugins folder, or in the system folder itself under a shared
// name (or its tilde name).
BOOL JournalTargetAllowed(const JournalRoots* roots, const char* path);
// A backup: its target allowed, itself in the target's own folder under the
// program's backup name (bak, one to four hexadecimal digits, .tmp).
BOOL JournalBackupAllowed(const JournalRoots* roots, const char* backup, const char* target);
// A folder the run may have made: the install folder, one below it or below
// a Plugins folder, or one that the key lists as made by the directory page.
BOOL JournalFolderAllowed(const JournalRoots* roots, const char* path);

// lines: "K text" each, a B line cut at its bar ("B backup", the target
// behind the zero). The index of the first line that no run can have
// written, or -1 when there is none.
int FirstForeignLine(const JournalRoots* roots, char* const* lines, DWORD count);

// The lines of a journal's text (length bytes, changed in place) into lines
// (room for one more than its LF count): each cut at its CR LF; a last line
// without one was being written when the run died and is not taken. A B line
// is cut at its bar, the target behind the zero; a line without a kind, or a
// B line without a bar, becomes a line of no kind ("? "). Returns the count.
DWORD CutJournalLines(char* text, DWORD length, char** lines);
// The replay's decisions. The backup of the W line at index i: the latest B
// line before it for the same target, or null.
char* BackupOfOverwrite(char* const* lines, DWORD i);
// TRUE when a W line after index i (a B line) names its target.
BOOL TargetOverwrittenAfter(char* const* lines, DWORD count, DWORD i);
