// A folder of its own for a program that an elevated process starts, below a
// parent that only administrators can write (the programs' data folder): a new folder with a random name (never one that exists,
// which another process could have prepared), that only Administrators and
// SYSTEM may write to when the creator runs elevated.
#pragma once
#include "common/platform.h"

// The descriptor for such a folder: a protected DACL that grants full access
// to Administrators and SYSTEM only, inherited by what is created inside.
// Free it with LocalFree. Null when it cannot be built.
PSECURITY_DESCRIPTOR BuildAdminOnlyDescriptor();
// TRUE when this process runs with an elevated (full administrator) token.
BOOL RunsElevated();
// Creates parent\<prefix><8 random hex digits> (with the descriptor above
// when elevated); folder receives its path without trailing backslash
// (PATH_SIZE bytes). FALSE when no folder could be made.
BOOL CreatePrivateFolder(const char* parent, const char* prefix, char* folder);
