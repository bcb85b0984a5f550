// The version library, bound at run time from the system directory: the
// programs run elevated from folders that others can write to, and a load-time
// import of a library outside the loader's protected list would be looked
// for beside the program first.
#pragma once
#include "common/platform.h"

// The fixed file version of a file's version resource. FALSE when the file
// has none, cannot be read, or the version library cannot be had.
BOOL ReadFileVersion(const char* path, DWORD* versionMS, DWORD* versionLS);

// VerFindFileA of the system's version library; VFF_BUFFTOOSMALL with empty
// buffers when the library cannot be had.
DWORD WINAPI SystemVerFindFileA(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir, LPSTR currentDir,
                                PUINT currentLength, LPSTR destinationDir, PUINT destinationLength);
