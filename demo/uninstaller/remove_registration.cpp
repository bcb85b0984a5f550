#include "uninstall.h"
#include "common/empty_keys.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "engine/registration.h"
#include "engine/shell_links.h"
#include "common/registry_names.h"

const UINT StartMenuTextIds[3] = {IDS_PRODUCT, IDS_ITEM_README, IDS_ITEM_UNINSTALL};

// DdeInitializeA requires a callback; this client has nothing to answer.
static HDDEDATA CALLBACK DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return 0; }

// "[Verb(" + the text of a string id + ")]"
static void Command(DWORD instance, char* buffer, const char* verb, UINT id) {
  lstrcpyA(buffer, "[");
  lstrcatA(buffer, verb);
  lstrcatA(buffer, "(");
  // At most 200 characters, terminator included, so the buffer needs room for these plus the verb
  // and the brackets.
  LoadStringA(State.Instance, id, buffer + lstrlenA(buffer), 200);
  lstrcatA(buffer, ")]");
  SendProgmanCommand(instance, buffer);
}

// The conversations that delete the group: the way an interactive run made it.
static void RemoveProgmanGroup() {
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

// TRUE when the installation made its items as shell links; an installation
// by a build that recorded no way used Program Manager.
static BOOL MadeAsLinks() {
  HKEY key;
  char way[16] = "";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY_MACHINE, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0, size = sizeof way - 1;
    if (RegQueryValueExA(key, VALUE_START_MENU, nullptr, &type, (BYTE*)way, &size) != ERROR_SUCCESS || type != REG_SZ)
      size = 0;
    way[size] = 0;
    RegCloseKey(key);
  }
  return lstrcmpA(way, START_MENU_LINKS) == 0;
}

void RemoveShellItems(BOOL silent) {
  if (MadeAsLinks()) {
    // A silent run's links are the all-users folder's, an interactive run
    // without Program Manager made them in its user's own.
    RemoveStartMenuLinks(TRUE);
    RemoveStartMenuLinks(FALSE);
  } else if (silent) {
    // A conversation would open a window: the group's items are files of
    // this user's Programs folder.
    if (RemoveStartMenuLinks(FALSE) < 0)
      LogLine("The Program Manager group is not in this user's Start Menu: it stays");
  } else {
    RemoveProgmanGroup();
  }
}

static void UninstallKeyPath(char* key) {
  lstrcpyA(key, KEY_CURRENT_VERSION "\\");
  lstrcatA(key, State.UninstallKeyName);
  lstrcatA(key, State.ProductName);
}

// TRUE when the per-user install folder names installDir (both compared
// without a trailing backslash, ignoring case).
static BOOL UserValuesNameFolder(const char* installDir, char* folder, char* dir) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY_USER, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0, size = PATH_SIZE - 1;
  BOOL read = RegQueryValueExA(key, VALUE_INSTALL_DIR, nullptr, &type, (BYTE*)folder, &size) == ERROR_SUCCESS &&
              type == REG_SZ;
  RegCloseKey(key);
  if (!read) return FALSE;
  folder[size < PATH_SIZE ? size : PATH_SIZE - 1] = 0;
  lstrcpynA(dir, installDir, PATH_SIZE);
  StripBackslash(folder);
  StripBackslash(dir);
  return lstrcmpiA(folder, dir) == 0;
}

BOOL RegistrationIsOurs(const char* installDir) {
  char* key = AllocScratch(3 * PATH_SIZE);
  if (!key) return FALSE;
  char* command = key + PATH_SIZE;
  UninstallKeyPath(key);
  HKEY opened = nullptr;
  DWORD type = 0, size = 2 * PATH_SIZE - 1;
  LONG open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened);
  BOOL read = open == ERROR_SUCCESS &&
              RegQueryValueExA(opened, "UninstallString", nullptr, &type, (BYTE*)command, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
  if (opened) RegCloseKey(opened);
  BOOL ours = FALSE;
  if (read) {
    command[size < 2 * PATH_SIZE ? size : 2 * PATH_SIZE - 1] = 0;
    // The program's path: in double quotes, or (as older setups wrote it)
    // the whole text; its folder is what lies up to the last backslash.
    char* path = command;
    if (*path == '"') {
      ++path;
      for (char* p = path; *p; ++p)
        if (*p == '"') *p = 0;
    }
    char* name = nullptr;
    for (char* p = path; *p; ++p)
      if (*p == '\\') name = p + 1;
    if (name) {
      *name = 0;
      ours = lstrcmpiA(path, installDir) == 0;
    }
    LogLine(ours ? "The registration is this installation's" : "The registration is another installation's: kept");
  } else if (open == ERROR_FILE_NOT_FOUND) {
    // No uninstall key at all: a removal of this installation was stopped
    // right after deleting it, or another installation's removal deleted it.
    // What survives of the registration is this installation's when the
    // per-user values name this folder.
    ours = UserValuesNameFolder(installDir, command, command + PATH_SIZE);
    LogLine(ours ? "No uninstall entry; the per-user values name this folder: this installation's"
                 : "No uninstall entry, and the per-user values name another folder: kept");
  } else {
    LogLine("The uninstall entry cannot be read: the registration is kept");
  }
  FreeScratch(key);
  return ours;
}

void RemoveRegistryEntries() {
  char* key = AllocScratch(PATH_SIZE);
  if (key) {
    UninstallKeyPath(key);
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS) LogLine("Deleted HKLM\\%s", key);
    FreeScratch(key);
  }
  HKEY machine = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY_MACHINE, 0, KEY_READ | KEY_WRITE, &machine) == ERROR_SUCCESS) {
    RegDeleteValueA(machine, VALUE_START_MENU);
    RegCloseKey(machine);
  }
  static const char* const kMachine[] = {KEY_MACHINE, KEY_PRODUCT, KEY_VENDOR};
  DeleteEmptyKeys(HKEY_LOCAL_MACHINE, kMachine, 3);

  HKEY main = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY_USER, 0, KEY_READ | KEY_WRITE, &main) == ERROR_SUCCESS) {
    RegDeleteValueA(main, VALUE_INSTALL_DIR);
    RegDeleteValueA(main, VALUE_NAVIGATOR_DIR);
    RegDeleteValueA(main, VALUE_EXPLORER_DIR);
    RegCloseKey(main);
  }
  static const char* const kUser[] = {KEY_USER, KEY_PRODUCT, KEY_VENDOR};
  DeleteEmptyKeys(HKEY_CURRENT_USER, kUser, 3);
}
