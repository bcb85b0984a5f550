// Finding the browsers, the payload directory, the space needed and the
// proposed install directory before the first page.
#pragma once
#include "common/platform.h"

// 0, or 44 when the setup file's directory cannot be read or fails its check
// (the caller shows message 44 naming ErrorPath and ends the run).
int DiscoverEnvironment();

// dwFileVersionMS of the file's version resource; 0 when it has none or the
// file cannot be read.
DWORD QueryFileVersion(const char* path);

// Rewrites a directory path (a PATH_SIZE buffer) with the name the file system
// stores for each component. The path stays as it was when any component
// cannot be found, or when the result would not fit.
void ResolveLongPath(char* path);
