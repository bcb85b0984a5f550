#include "uninstall.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "engine/registration.h"
#include "common/registry_names.h"

static HDDEDATA CALLBACK DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return 0; }

// "[Verb(" + the text of a string id + ")]"
static void Command(DWORD instance, char* buffer, const char* verb, UINT id) {
  lstrcpyA(buffer, "[");
  lstrcatA(buffer, verb);
  lstrcatA(buffer, "(");
  LoadStringA(State.Instance, id, buffer + lstrlenA(buffer), 200);
  lstrcatA(buffer, ")]");
  SendProgmanCommand(instance, buffer);
}

void RemoveShellItems() {
  char* buffer = AllocScratch(PATH_SIZE);
  DWORD instance = 0;
  if (buffer && DdeInitializeA(&instance, DdeCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR) {
    // CreateGroup on an existing group makes it the current one, which
    // DeleteItem works on.
    Command(instance, buffer, "CreateGroup", IDS_PRODUCT);
    Command(instance, buffer, "DeleteItem", IDS_ITEM_README);
    Command(instance, buffer, "DeleteItem", IDS_ITEM_UNINSTALL);
    Command(instance, buffer, "DeleteGroup", IDS_PRODUCT);
    DdeUninitialize(instance);
  }
  FreeScratch(buffer);
}

// Deletes a key that holds neither values nor subkeys.
static BOOL DeleteIfEmpty(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD subkeys = 1, values = 1;
  LONG r = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && subkeys == 0 && values == 0 && RegDeleteKeyA(root, path) == ERROR_SUCCESS;
}

// A key and then its parents up to (not including) "Software", while empty.
static void DeleteChainIfEmpty(HKEY root, const char* const* chain, int length) {
  for (int i = 0; i < length; ++i)
    if (!DeleteIfEmpty(root, chain[i])) return;
}

void RemoveRegistryEntries() {
  char* key = AllocScratch(PATH_SIZE);
  if (key) {
    lstrcpyA(key, KEY_CURRENT_VERSION "\\");
    lstrcatA(key, State.UninstallKeyName);
    lstrcatA(key, State.ProductName);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    FreeScratch(key);
  }
  static const char* const kMachine[] = {KEY_MACHINE, KEY_PRODUCT, KEY_VENDOR};
  DeleteChainIfEmpty(HKEY_LOCAL_MACHINE, kMachine, 3);

  HKEY main = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY_USER, 0, KEY_READ | KEY_WRITE, &main) == ERROR_SUCCESS) {
    RegDeleteValueA(main, VALUE_INSTALL_DIR);
    RegDeleteValueA(main, VALUE_NAVIGATOR_DIR);
    RegDeleteValueA(main, VALUE_EXPLORER_DIR);
    RegCloseKey(main);
  }
  static const char* const kUser[] = {KEY_USER, KEY_PRODUCT, KEY_VENDOR};
  DeleteChainIfEmpty(HKEY_CURRENT_USER, kUser, 3);
}
