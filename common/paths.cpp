#include "common/paths.h"
#include "common/platform.h"

void AddBackslash(char* path) {
  int n = lstrlenA(path);
  if (n > 0 && path[n - 1] != '\\') {
    path[n] = '\\';
    path[n + 1] = 0;
  }
}

void StripBackslash(char* path) {
  int n = lstrlenA(path);
  if (n > 3 && path[n - 1] == '\\') path[n - 1] = 0;
}

void ReplaceExtension(char* path, const char* extension) {
  char* dot = nullptr;
  for (char* p = path; *p; ++p) {
    if (*p == '.') dot = p;
    else if (*p == '\\') dot = nullptr;
  }
  if (dot) *dot = 0;
  lstrcatA(path, extension);
}
