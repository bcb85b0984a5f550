// The folders that this run of the setup program created (the install folder
// and its parents on the directory page, folders for entries with a directory
// part during extraction), kept for the uninstaller's record: it removes them
// when they are empty again, and no folder that was there before.
#pragma once
#include "common/platform.h"

// Notes a folder just created (an absolute path; a trailing backslash is
// dropped). Returns TRUE in every case, so that it can stand in a chain of
// conditions; a folder that cannot be noted for want of memory is only left
// behind by the uninstaller.
BOOL NoteCreatedFolder(const char* path);
// The noted folders, each zero-terminated, back to back; *size bytes in all.
const char* CreatedFolders(DWORD* size);
void ForgetCreatedFolders();
