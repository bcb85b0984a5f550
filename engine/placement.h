// The three install steps and their undo operations.
#pragma once
#include "common/platform.h"

// 0 keep the present file (it is newer), 1 same version, 2 write. Leaves
// directory + name in TargetPath.
int CompareFileVersion(const char* directory, const char* name, const BYTE* record);

int PlaceSharedComponents();
int PlaceProgramFiles();
void RemoveProgramFiles();
// TRUE when this run wrote the plug-in into the browser's (0 Navigator,
// 1 Explorer) Plugins directory.
BOOL PluginWrittenTo(int browser);
// Reads what the uninstaller already in the install folder recorded, before
// this run overwrites it, so that the new record carries it on.
void ReadEarlierRecord();
int WriteUninstaller();
void RemoveUninstaller();

// Backups of files that existed before this run overwrote them: taken just
// before the overwrite, put back by the rollback, deleted by the commit.
int BackupBeforeOverwrite(const char* target);
void DropLastBackup();
void RestoreBackups();
void DeleteBackups();
