// The install folder's one normal form, made once from the directory page's
// text or /D= before any check, and used by every later step, the registry
// values and the uninstaller's record: a folder typed two ways must be one
// folder, or the uninstaller takes its own registration for another's.
#pragma once
#include "common/platform.h"

// Judges a folder's text as it stands: 0, MSG_FOLDER_NOT_BELOW_ROOT (a
// drive's or a share's root, a drive-relative path, a \\?\ or \\.\ path) or
// MSG_FOLDER_BAD_NAME (a component that ends in a blank or a dot, other than
// "." and "..", or that is a DOS device name). Text only.
int JudgeFolderText(const char* text);

// Makes folder (PATH_SIZE bytes, in place) absolute, with doubled
// backslashes collapsed and "." and ".." resolved, in the long form of the
// part that exists, without a trailing backslash. Judged on the text as typed
// and on the result; an existing folder that is a reparse point (checked on
// the opened handle) is refused too (MSG_FOLDER_BAD_NAME). 0, a refusal's
// message id, or MSG_INVALID_DIRECTORY when the result does not fit.
int NormalizeInstallFolder(char* folder);
