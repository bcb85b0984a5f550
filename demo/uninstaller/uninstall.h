// The demo product's uninstaller. The setup program completes its locator
// block, appends the installation's directory, with a mark on every record
// whose file the installation wrote, and a trailer with what earlier
// installations into the same folder wrote; this program removes exactly
// those files, the folders the installations created when they are empty,
// the Program Manager group and the registry entries when they are its own
// installation's, and at last itself.
#pragma once
#include "common/platform.h"
#include "common/setup_state.h"
#include "archive/uninstall_record.h"
#include "uninstall_ids.h"

// Names of files, one per line, for the report.
struct FileList {
  char Text[1024];
  int Count;
};

// What a removal could not do at once.
struct RemovalReport {
  BOOL Silent;        // no window: a file in use is scheduled for the restart
  FileList Kept;      // could not be removed
  FileList Scheduled; // removed at the next restart
  FileList Folders;   // created folders that stay: they hold what no installation of ours wrote
  TrailerList Pending; // every path scheduled for the restart, in full ('X' texts)
  char DataFolder[PATH_SIZE];  // the programs' data folder, which stays by design ("" when unknown)
};

void NoteFile(FileList* list, const char* path);
// A path scheduled for deletion at the restart: listed and remembered.
void NoteScheduled(RemovalReport* report, const char* path);
// Removes the program files and plug-in copies that the record names, then
// the folders the installations created below the install folder.
void RemoveInstalledFiles(const UninstallRecord* record, const char* installDir, const char* ownName,
                          RemovalReport* report);
// Takes this installation's count from each shared file that the record
// marks counted, and removes those at zero (interactive: when the user agrees).
void RemoveSharedFiles(const UninstallRecord* record, const char* installDir, RemovalReport* report);
// Removes, deepest first, the empty folders that the record's trailer names
// and that may be removed for an installation in installDir.
void RemoveCreatedFolders(const UninstallRecord* record, const char* installDir);
// The report's lists as one text for the closing message.
void DescribeRemains(const RemovalReport* report, char* text, int size);
// TRUE when the registered uninstall command runs the uninstaller in
// installDir: only then are the registration and the Start Menu items this
// installation's.
BOOL RegistrationIsOurs(const char* installDir);
// The Start Menu items, the way the machine key says they were made; a
// silent run opens no Program Manager conversation.
void RemoveShellItems(BOOL silent);
void RemoveRegistryEntries();
// Starts a copy of this program in a private temporary folder that deletes
// this file and the folders the installations created (when empty) once this
// process has ended. FALSE when the copy could not be started.
BOOL ScheduleSelfRemoval(const char* ownPath);
// After the files: starts the removal copy (when it cannot start, this
// program's file is scheduled for the restart in a silent removal and named
// in an interactive one), then tells which created folders will stay, and
// schedules for the restart those that only scheduled files keep.
void FinishRemoval(const UninstallRecord* record, const char* installDir, const char* ownPath, RemovalReport* report);
// The copy's side, given its command line behind "/r"; returns its exit code.
int FinishSelfRemoval(const char* arguments);
