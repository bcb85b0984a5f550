// Removing the product's keys once nothing is left in them.
#pragma once
#include "common/platform.h"

// Deletes the keys of chain below root in order (a key, then its parents),
// each only while it holds neither values nor subkeys; stops at the first
// that holds something, since its parents then do too.
void DeleteEmptyKeys(HKEY root, const char* const* chain, int length);
