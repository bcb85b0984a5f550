// Path helpers for the 260-byte ANSI path buffers (PATH_SIZE). Nothing here
// ever writes past the buffer: a text that does not fit is not appended at
// all, because a cut path could name another file, while a path left too
// short is refused by the extraction ("Invalid directory!") or simply not
// found.
#pragma once
#include "common/platform.h"

// Appends a backslash to a non-empty path that does not end with one; FALSE,
// path unchanged, when the backslash would not fit.
BOOL AddBackslash(char* path);
// Removes a trailing backslash when the path is longer than 3 characters, so
// that a drive root such as C:\ keeps it.
void StripBackslash(char* path);
// Overwrites the extension from the last dot on, or appends it when the name
// has no dot or a backslash follows the last dot. extension includes its dot.
void ReplaceExtension(char* path, const char* extension);

// Appends text; FALSE, path unchanged, when the result would not fit.
BOOL AppendPath(char* path, const char* text);
// out = directory + name, or empty and FALSE when that does not fit. out must
// not be directory itself.
BOOL JoinPath(char* out, const char* directory, const char* name);

// Copies text into a path buffer, cut to PATH_SIZE - 1 characters and
// terminated (lstrcpynA's rule): one call for the copies that many places make.
void CopyPath(char* path, const char* text);

// For texts that are not paths (a key name, a caption): appends as much of
// text as fits into a terminated buffer of bufferSize bytes.
void AppendBounded(char* buffer, int bufferSize, const char* text);
// TRUE for a component of length bytes that Windows opens as a DOS device:
// CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, also with an extension.
BOOL IsDeviceName(const char* component, DWORD length);
