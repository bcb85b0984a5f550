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

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, also with an extension
// and with trailing spaces before it: Windows opens the device for each.
BOOL IsDeviceName(const char* component, DWORD length) {
  DWORD base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;
  char upper[5] = {0, 0, 0, 0, 0};
  if (base != 3 && base != 4) return FALSE;
  for (DWORD i = 0; i < base; ++i) {
    char c = component[i];
    upper[i] = c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
  }
  static const char* const kThree[] = {"CON", "PRN", "AUX", "NUL"};
  if (base == 3) {
    for (const char* device : kThree)
      if (upper[0] == device[0] && upper[1] == device[1] && upper[2] == device[2]) return TRUE;
    return FALSE;
  }
  BOOL port = (upper[0] == 'C' && upper[1] == 'O' && upper[2] == 'M') || (upper[0] == 'L' && upper[1] == 'P' && upper[2] == 'T');
  return port && upper[3] >= '1' && upper[3] <= '9';
}

void CopyPath(char* path, const char* text) { lstrcpynA(path, text, PATH_SIZE); }
