#include "choices/discovery.h"
#include "common/registry_keys.h"
#include "archive/directory.h"
#include "archive/locator.h"
#include "choices/browsers.h"
#include "choices/rules.h"
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/data_folder.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "common/registry_names.h"
#include "common/version_api.h"

static const char ProductFolder[] = "\\Tovan\\Zephyron";
// Only for a system that does not name its Program Files directory: a folder
// made under a drive root is writable by every user.
static const char FallbackInstallDir[] = "c:\\Tovan\\Zephyron";

// A value that is missing leaves the buffer empty, which is all that callers
// look at. A value too long for the buffer leaves undefined bytes behind, so
// it counts as missing too, and whatever type the value has, the buffer ends
// terminated.
static void ReadUserValue(HKEY key, const char* name, char* buffer) {
  DWORD size = PATH_SIZE;
  if (QueryValue(key, name, nullptr, buffer, &size) != ERROR_SUCCESS) buffer[0] = 0;
  buffer[PATH_SIZE - 1] = 0;
}

static char* LastBackslash(char* path) {
  char* last = nullptr;
  for (char* p = path; *p; ++p)
    if (*p == '\\') last = p;
  return last;
}

static void FindRegisteredBrowsers() {
  HKEY key;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, KEY_APP_PATHS, &key) != ERROR_SUCCESS) return;
  for (const BrowserInfo& browser : Browsers) {
    char* path = *browser.Directory;
    LONG size = PATH_SIZE;
    if (RegQueryValueA(key, browser.ExecutableName, path, &size) != ERROR_SUCCESS) path[0] = 0;
    path[PATH_SIZE - 1] = 0;
  }
  RegCloseKey(key);

  if ((*Browsers[0].Directory)[0] && (*Browsers[1].Directory)[0]) return;
  if (!OpenKey(HKEY_CURRENT_USER, KEY_USER, KEY_READ, &key)) return;
  for (const BrowserInfo& browser : Browsers) {
    char* path = *browser.Directory;
    if (path[0]) continue;
    ReadUserValue(key, browser.FallbackValue, path);
    // The value is the Plugins directory a previous install wrote; the
    // executable is looked for one level up.
    char* last = LastBackslash(path);
    if (!last) continue;
    last[1] = 0;
    if (!AppendPath(path, browser.ExecutableName)) path[0] = 0;
  }
  RegCloseKey(key);
}

static void AcceptBrowsers() {
  for (const BrowserInfo& browser : Browsers) {
    char* path = *browser.Directory;
    lstrcpyA(*browser.Executable, browser.ExecutableName);
    if (!path[0]) continue;
    // No version at all (or no such file) is accepted: the browser page
    // checks the executable again before anything is installed.
    DWORD version = QueryFileVersion(path);
    BOOL old = version != 0 && version < browser.LowestVersion;
    if (version == 0 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
      LogText(LOG_DISCOVERY_NOT_FOUND, path, GetLastError());
    else
      LogText(LOG_DISCOVERY_FOUND, path, (UINT)HIWORD(version), (UINT)LOWORD(version),
              old ? "too old" : "accepted");
    if (old) {
      path[0] = 0;
      continue;
    }
    State.BrowserMask |= browser.Bit;
    char* last = LastBackslash(path);
    if (!last) continue;
    lstrcpyA(*browser.Executable, last + 1);
    *last = 0;
    ResolveLongPath(path);
  }
}

// The Program Files directory (for a 32-bit program on 64-bit Windows the
// registry gives "...\Program Files (x86)") followed by the product's folder,
// with room for the backslash that every later step appends.
static BOOL ProgramFilesInstallDir(char* path) { return ProgramFilesFolder(ProductFolder, 2, path); }

static void ProposeInstallDir() {
  State.InstallDir[0] = 0;
  HKEY key;
  if (OpenKey(HKEY_CURRENT_USER, KEY_USER, KEY_READ, &key)) {
    ReadUserValue(key, VALUE_INSTALL_DIR, State.InstallDir);
    RegCloseKey(key);
  }
  // A deployment as SYSTEM wrote SYSTEM's HKCU, not this user's; the machine's
  // uninstall entry still names the folder, so an upgrade lands there.
  if (!State.InstallDir[0] && OpenKey(HKEY_LOCAL_MACHINE, KEY_CURRENT_VERSION, KEY_READ, &key)) {
    HKEY entry;
    if (OpenKey(key, State.UninstallKeyName, KEY_READ, &entry)) {
      if (ReadTextValue(entry, "InstallLocation", REG_SZ, State.InstallDir, PATH_SIZE - 1) < 0) State.InstallDir[0] = 0;
      RegCloseKey(entry);
    }
    RegCloseKey(key);
  }
  if (!State.InstallDir[0] && !ProgramFilesInstallDir(State.InstallDir)) lstrcpyA(State.InstallDir, FallbackInstallDir);
  // A recorded directory of 259 characters has no room for the backslash
  // that every later step relies on; it is cut by one character instead.
  State.InstallDir[PATH_SIZE - 2] = 0;
  AddBackslash(State.InstallDir);
}

int DiscoverEnvironment() {
  FindRegisteredBrowsers();
  AcceptBrowsers();
  // A directory that was not read in full, or failed its check, is never
  // walked: the run ends with message 44 before the first page.
  int result = LoadArchiveDirectory();
  State.RequiredKB = result == RESULT_OK ? SumRequiredKB(State.ArchiveDirectory, HeaderEntryCount()) : 0;
  ProposeInstallDir();
  return result;
}

DWORD QueryFileVersion(const char* path) {
  DWORD ms = 0, ls = 0;
  ReadFileVersion(path, &ms, &ls);
  return ms;
}

// Appends a backslash and the component of the given length; FALSE when the
// path buffer cannot hold them.
static BOOL AppendComponent(char* path, int* length, const char* component, int componentLength) {
  if (*length + 1 + componentLength >= PATH_SIZE) return FALSE;
  path[(*length)++] = '\\';
  for (int i = 0; i < componentLength; ++i) path[(*length)++] = component[i];
  path[*length] = 0;
  return TRUE;
}

void ResolveLongPath(char* path) {
  char* resolved = AllocScratch(PATH_SIZE);
  if (!resolved) return;
  int length = 0;
  const char* rest = path;
  if (path[0] && path[1] == ':') {
    resolved[0] = path[0];
    resolved[1] = ':';
    length = 2;
    rest = path + 2;
  }
  while (*rest == '\\') ++rest;
  BOOL found = TRUE;
  for (;;) {
    const char* end = rest;
    BOOL wildcard = FALSE;
    for (; *end && *end != '\\'; ++end)
      if (*end == '*' || *end == '?') wildcard = TRUE;
    int start = length;
    // A wildcard would let the lookup answer with some other entry's name.
    if (wildcard || !AppendComponent(resolved, &length, rest, (int)(end - rest))) {
      found = FALSE;
      break;
    }
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(resolved, &entry);
    if (search == INVALID_HANDLE_VALUE) {
      found = FALSE;
      break;
    }
    FindClose(search);
    length = start;
    if (!AppendComponent(resolved, &length, entry.cFileName, lstrlenA(entry.cFileName))) {
      found = FALSE;
      break;
    }
    if (!*end) break;
    rest = end + 1;
  }
  if (found) lstrcpyA(path, resolved);
  FreeScratch(resolved);
}
