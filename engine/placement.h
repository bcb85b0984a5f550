// The three install steps and their undo operations.
#pragma once
#include "common/platform.h"

// 0 keep the present file (it is newer), 1 same version, 2 write. Leaves
// directory + name in TargetPath.
int CompareFileVersion(const char* directory, const char* name, const BYTE* record);

int PlaceSharedComponents();
int PlaceProgramFiles();
// Reads what the uninstaller already in the install folder recorded, before
// this run overwrites it, so that the new record carries it on.
void ReadEarlierRecord();
// TRUE when the earlier record marks the file at path counted (a mark that
// still holds).
BOOL EarlierRecordCounted(const char* path);
int WriteUninstaller();
