// Appending to the 260-byte path buffers without ever running past them. A
// text that does not fit is not appended at all: a cut path could name
// another file, while a path left too short is refused by the extraction
// ("Invalid directory!") or simply not found.
#pragma once
#include "common/platform.h"
#include "common/setup_state.h"

// FALSE, path unchanged, when path + text would not fit.
static inline BOOL AppendIfFits(char* path, const char* text) {
  int length = lstrlenA(path);
  if (length + lstrlenA(text) > PATH_SIZE - 1) return FALSE;
  lstrcpyA(path + length, text);
  return TRUE;
}

// The add-backslash rule (a non-empty path that lacks one gets one), refused
// when the backslash would not fit.
static inline BOOL AddBackslashIfFits(char* path) {
  int length = lstrlenA(path);
  if (length == 0 || path[length - 1] == '\\') return TRUE;
  return AppendIfFits(path, "\\");
}

// out = directory + name, or empty and FALSE when that does not fit. out must
// not be directory itself.
static inline BOOL JoinIfFits(char* out, const char* directory, const char* name) {
  out[0] = 0;
  if (lstrlenA(directory) + lstrlenA(name) > PATH_SIZE - 1) return FALSE;
  lstrcpyA(out, directory);
  lstrcatA(out, name);
  return TRUE;
}
