#include "common/empty_keys.h"
#include "common/registry_keys.h"

static BOOL DeleteIfEmpty(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (!OpenKey(root, path, KEY_READ, &key)) return FALSE;
  DWORD subkeys = 1, values = 1;
  LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && subkeys == 0 && values == 0 && RegDeleteKeyA(root, path) == ERROR_SUCCESS;
}

void DeleteEmptyKeys(HKEY root, const char* const* chain, int length) {
  for (int i = 0; i < length; ++i)
    if (!DeleteIfEmpty(root, chain[i])) return;
}
