/*
 * Edits path strings in place, taking PATH_SIZE as the capacity of the buffer. AddBackslash and
 * ReplaceExtension append through AppendPath and so rely on its length check.
 */
#include "common/paths.h"
#include "common/setup_state.h"

BOOL AddBackslash(char* path) {
  int length = lstrlenA(path);
  if (length == 0 || path[length - 1] == '\\') return TRUE;
  return AppendPath(path, "\\");
}

void StripBackslash(char* path) {
  int n = lstrlenA(path);
  if (n > 3 && path[n - 1] == '\\') path[n - 1] = 0;
}

void ReplaceExtension(char* path, const char* extension) {
  // A backslash forgets the dot before it: C:\a.b\c has no extension to cut.
  char* dot = nullptr;
  for (char* p = path; *p; ++p) {
    if (*p == '.') dot = p;
    else if (*p == '\\') dot = nullptr;
  }
  if (dot) *dot = 0;
  AppendPath(path, extension);
}

BOOL AppendPath(char* path, const char* text) {
  int length = lstrlenA(path);
  // The 1 is the terminating zero, so 259 characters fit and 260 do not.
  if (length + lstrlenA(text) > PATH_SIZE - 1) return FALSE;
  lstrcpyA(path + length, text);
  return TRUE;
}

BOOL JoinPath(char* out, const char* directory, const char* name) {
  out[0] = 0;
  if (lstrlenA(directory) + lstrlenA(name) > PATH_SIZE - 1) return FALSE;
  lstrcpyA(out, directory);
  lstrcatA(out, name);
  return TRUE;
}

void AppendBounded(char* buffer, int bufferSize, const char* text) {
  int length = lstrlenA(buffer);
  while (length < bufferSize - 1 && *text) buffer[length++] = *text++;
  if (length < bufferSize) buffer[length] = 0;
}
