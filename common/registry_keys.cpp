#include "common/registry_keys.h"

BOOL OpenKey(HKEY root, const char* path, REGSAM access, HKEY* key) {
  return RegOpenKeyExA(root, path, 0, access, key) == ERROR_SUCCESS;
}

LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
  return RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
}

LONG SetTextValue(HKEY key, const char* name, const char* text) {
  return SetValue(key, name, REG_SZ, text, (DWORD)lstrlenA(text) + 1);
}
