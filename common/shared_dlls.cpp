#include "common/shared_dlls.h"
#include "common/registry_keys.h"
#include "common/registry_names.h"

BOOL ReadSharedCount(const char* path, DWORD* count) {
  HKEY key = nullptr;
  *count = 0;
  if (!OpenKey(HKEY_LOCAL_MACHINE, KEY_SHARED_DLLS, KEY_READ, &key)) return FALSE;
  DWORD type = 0, value = 0, size = sizeof value;
  LONG result = QueryValue(key, path, &type, &value, &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return FALSE;
  *count = result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 1;
  return TRUE;
}

BOOL WriteSharedCount(const char* path, DWORD count, BOOL* createdKey) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (createdKey) *createdKey = FALSE;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KEY_SHARED_DLLS, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
    return FALSE;
  if (createdKey) *createdKey = disposition == REG_CREATED_NEW_KEY;
  LONG result = SetValue(key, path, REG_DWORD, &count, sizeof count);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

BOOL DeleteSharedCount(const char* path) {
  HKEY key = nullptr;
  if (!OpenKey(HKEY_LOCAL_MACHINE, KEY_SHARED_DLLS, KEY_READ | KEY_WRITE, &key)) return TRUE;
  LONG result = RegDeleteValueA(key, path);
  RegCloseKey(key);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

void DeleteSharedCountsKeyIfEmpty() {
  HKEY key = nullptr;
  if (!OpenKey(HKEY_LOCAL_MACHINE, KEY_SHARED_DLLS, KEY_READ, &key)) return;
  DWORD subkeys = 1, values = 1;
  LONG result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                 nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (result == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyA(HKEY_LOCAL_MACHINE, KEY_SHARED_DLLS);
}
