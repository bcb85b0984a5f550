// The programs' own data folder below the Program Files directory
// (ProgramFilesDir\Tovan\Setup). Only administrators can write there, so what
// an elevated run must be able to trust lives in it: the run lock, the
// install journal and the uninstaller's removal copy. Not below %TEMP%: its
// parent belongs to the user, who could rename a protected folder away.
#pragma once
#include "common/platform.h"

#define DATA_FOLDER_PART "\\Tovan\\Setup"

// The Program Files directory followed by suffix, without a trailing
// backslash; FALSE when the registry value is missing, empty, not a string,
// or leaves fewer than room bytes behind suffix.
BOOL ProgramFilesFolder(const char* suffix, int room, char* path);
// Makes the data folder when it is missing (with the administrators-only
// descriptor when the process runs elevated) and receives its path without
// trailing backslash (PATH_SIZE bytes). FALSE when it can neither be found
// nor made (GetLastError tells why), or when an existing one is not safe
// (DataFolderUnsafe); folder still names it then, when its place is known.
BOOL OpenDataFolder(char* folder);
// TRUE after an OpenDataFolder that refused an existing folder: a link or
// not a folder, an owner other than Administrators or SYSTEM, or a DACL that
// lets anyone else write.
BOOL DataFolderUnsafe();
// Removes the data folder and the vendor's folder above it, each only when
// it is empty: a run that leaves nothing there (no journal, no removal copy)
// leaves Program Files as it found it, also after a run before it was killed.
// Only the holder of the run lock may call it.
void RemoveEmptyDataFolder();
// The rule for an existing folder: owned by Administrators or SYSTEM, and
// no write access of any kind granted to anyone else.
BOOL DescriptorIsAdminOnly(PSECURITY_DESCRIPTOR descriptor);
