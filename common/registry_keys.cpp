#include "common/registry_keys.h"

BOOL OpenKey(HKEY root, const char* path, REGSAM access, HKEY* key) {
  return RegOpenKeyExA(root, path, 0, access, key) == ERROR_SUCCESS;
}

LONG QueryValue(HKEY key, const char* name, DWORD* type, void* data, DWORD* size) {
  return RegQueryValueExA(key, name, nullptr, type, (BYTE*)data, size);
}

LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
}

LONG SetTextValue(HKEY key, const char* name, const char* text) {
  return SetValue(key, name, REG_SZ, text, (DWORD)lstrlenA(text) + 1);
}

int ReadTextValue(HKEY key, const char* name, DWORD type, char* text, DWORD room) {
  DWORD got = 0, length = room;
  if (QueryValue(key, name, &got, text, &length) != ERROR_SUCCESS || got != type) return -1;
  if (length > room) length = room;
  text[length] = 0;
  return (int)length;
}
