// Writing one archive entry as a file.
#pragma once
#include "common/platform.h"

// name: the file name (possibly with a relative directory part), or a full path
// when directory is empty; directory: ends with a backslash, or is empty.
// 0 written (or Ignore), -1 stopped by the user, 1..3 the decoder's result,
// 37 no memory; see extract.cpp for the refused cases.
int ExtractEntry(const char* name, const BYTE* record, const char* directory);
int DecodeEntry(HFILE target, HFILE setupFile);

// What the placement watches while an extraction makes files and folders
// (null: nothing watches). Called with the path before every creation of the
// target (TARGET_CREATE; FALSE: do not create it now, as if the creation had
// failed, so the user is asked), after a creation succeeded (TARGET_CREATED),
// and before a folder of the name's directory part is made (TARGET_FOLDER;
// FALSE: do not make it).
enum { TARGET_CREATE, TARGET_CREATED, TARGET_FOLDER };
typedef BOOL (*TargetWatch)(int event, const char* path);
extern TargetWatch ExtractWatch;
