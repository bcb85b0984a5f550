// The shared-file counts under HKLM
// SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs, as Windows
// Installer, Inno Setup and NSIS's library macros keep them: a REG_DWORD
// named by the file's full path, the number of installations that use the
// file. The setup program adds its installation's
// count, the uninstaller takes it away and removes the file at zero.
#pragma once
#include "common/platform.h"

// TRUE when path has a count; *count receives it (a value that is not a
// four-byte number, as some programs write, reads as 1: someone uses it).
BOOL ReadSharedCount(const char* path, DWORD* count);
// Writes the count, making the key when it is missing (*createdKey, when
// given, tells whether this call made it). FALSE when it cannot be written.
BOOL WriteSharedCount(const char* path, DWORD count, BOOL* createdKey);
// Deletes path's count; FALSE when it is still there.
BOOL DeleteSharedCount(const char* path);
// Deletes the key when it holds nothing any more.
void DeleteSharedCountsKeyIfEmpty();
