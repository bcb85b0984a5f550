// Writing one archive entry as a file.
#pragma once
#include "common/platform.h"

// name: the file name (possibly with a relative directory part), or a full path
// when directory is empty; directory: ends with a backslash, or is empty.
// 0 written (or Ignore), -1 stopped by the user, 1..3 the decoder's result,
// 37 no memory; see extract.cpp for the refused cases.
int ExtractEntry(const char* name, const BYTE* record, const char* directory);
int DecodeEntry(HFILE target, HFILE setupFile);
// Every creation and folder is reported to the run's ledger first
// (common/run_ledger.h), which may refuse it.
