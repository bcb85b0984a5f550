// The demo product's uninstaller. The setup program completes its locator
// block and appends the installation's directory, with a mark on every record
// whose file the installation wrote; this program removes exactly those files,
// the directories the installation created for them when they are empty, the
// Program Manager group and the registry entries, and at last itself.
#pragma once
#include "common/platform.h"
#include "uninstall_ids.h"


// Names of files that could not be removed, one per line, for the report.
struct InUseList {
  char Text[1024];
  int Count;
};

void NoteInUse(InUseList* list, const char* path);
// Removes the program files and plug-in copies that the directory marks.
void RemoveInstalledFiles(const BYTE* directory, WORD count, const char* installDir, const char* ownName,
                          InUseList* inUse);
void RemoveShellItems();
void RemoveRegistryEntries();
// Starts a copy of this program in the temporary folder that deletes this
// file and the install directory (when empty) once this process has ended.
void ScheduleSelfRemoval(const char* ownPath);
// The copy's side; returns its exit code.
int FinishSelfRemoval(const char* commandLine);
