// The three install steps and their undo operations.
#pragma once
#include "common/platform.h"

// 0 keep the present file (it is newer), 1 same version, 2 write. Leaves
// directory + name in TargetPath.
int CompareFileVersion(const char* directory, const char* name, const BYTE* record);

int PlaceSharedComponents();
int PlaceProgramFiles();
void RemoveProgramFiles();
int WriteUninstaller();
void RemoveUninstaller();

// Backups of files that existed before this run overwrote them: taken just
// before the overwrite, put back by the rollback, deleted by the commit.
int BackupBeforeOverwrite(const char* target);
void DropLastBackup();
void RestoreBackups();
void DeleteBackups();
