#include "engine/registration.h"
#include "common/registry_keys.h"
#include "archive/locator.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "resources/string_ids.h"
#include "common/file_names.h"
#include "common/registry_names.h"
#include "engine/shell_links.h"

static DWORD ddeInstance = 0;
// How this run made its Start Menu items (VALUE_START_MENU); null before.
static const char* startMenuWay = nullptr;

#ifdef SETUP_DDE_SEAM
// Test builds only: every conversation that the program opens is logged, and
// SETUP_NO_PROGMAN makes every one fail, as on a machine whose shell serves
// no Program Manager (Wine cannot run a program as SYSTEM).
static HCONV SeamDdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) {
  LogLine("seam: DdeConnect");
  char unused[4];
  if (GetEnvironmentVariableA("SETUP_NO_PROGMAN", unused, sizeof unused)) return nullptr;
  return DdeConnect(instance, service, topic, context);
}
#define DdeConnect SeamDdeConnect
#endif

// The transactions sent here are synchronous and return their result directly, so the callback has
// nothing to answer.
static HDDEDATA CALLBACK DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return 0; }

// connected: set to FALSE when no server answered.
static int SendCommand(DWORD instance, const char* command, BOOL* connected) {
  HSZ name = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  if (!name) return 0;
  CONVCONTEXT context = {};
  context.cb = sizeof context;
  HCONV conversation = DdeConnect(instance, name, name, &context);
  if (!conversation) *connected = FALSE;
  HDDEDATA data = DdeCreateDataHandle(instance, (LPBYTE)command, (DWORD)lstrlenA(command) + 1, 0, nullptr, CF_TEXT, 0);
  DWORD status = 0;
  HDDEDATA done = DdeClientTransaction((LPBYTE)data, 0xFFFFFFFF, conversation, nullptr, 0, XTYP_EXECUTE, 10000, &status);
  DdeFreeStringHandle(instance, name);
  DdeDisconnect(conversation);
  LogLine("Program Manager: %s %s", command, done ? "done" : "failed");
  return done ? 1 : 0;
}

int SendProgmanCommand(DWORD instance, const char* command) {
  BOOL connected = TRUE;
  return SendCommand(instance, command, &connected);
}

int AddProgmanItem(DWORD instance, UINT nameId, const char* fileName, const char* workingDirectory) {
  char* command = AllocScratch(PROGMAN_COMMAND_SIZE);
  char* name = AllocScratch(PATH_SIZE);
  int added = 0;
  if (command && name) {
    LoadText(nameId, name, 200);
    BuildReplaceItemCommand(command, name);
    SendProgmanCommand(instance, command);
    if (BuildAddItemCommand(command, fileName, name, workingDirectory)) added = SendProgmanCommand(instance, command);
  }
  FreeScratch(name);
  FreeScratch(command);
  return added;
}

// Program Manager's commands, as the wizard has always sent them. FALSE when
// no server answered the first conversation: nothing was made then.
static BOOL SendProgmanCommands(char* command) {
  BOOL connected = TRUE;
  // The command, then the group name behind it.
  ddeInstance = 0;
  if (DdeInitializeA(&ddeInstance, DdeCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) connected = FALSE;
  else {
    char* group = command + PATH_SIZE;
    LoadText(STR_PRODUCT_NAME, group, 200);
    BuildCreateGroupCommand(command, group);
    SendCommand(ddeInstance, command, &connected);
    DdeUninitialize(ddeInstance);
  }
  ddeInstance = 0;
  if (!connected) return FALSE;
  if (DdeInitializeA(&ddeInstance, DdeCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR) {
    int added = 0;
    if (State.ReadmeName[0]) added = AddProgmanItem(ddeInstance, STR_README_ITEM, State.ReadmeName, State.InstallDir);
    added += AddProgmanItem(ddeInstance, STR_UNINSTALL_ITEM, UNINSTALLER_FILE, State.InstallDir);
    DdeUninitialize(ddeInstance);
    if (!added) LogText(LOG_PROGMAN_NO_ITEMS);
  }
  ddeInstance = 0;
  return TRUE;
}

// How the earlier installation made its items: the machine key's value, or
// Program Manager for an installation of a build that wrote none; "" when
// there was none.
static void EarlierStartMenuWay(char* way, DWORD size) {
  way[0] = 0;
  HKEY key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, KEY_MACHINE, KEY_READ, &key)) return;
  if (ReadTextValue(key, VALUE_START_MENU, REG_SZ, way, size - 1) < 0) lstrcpyA(way, START_MENU_PROGMAN);
  RegCloseKey(key);
}

void NoteStartMenuLinks() { startMenuWay = START_MENU_LINKS; }

int RegisterShellItems() {
  int linked = RESULT_OK;
  char* command = AllocScratch(2 * PATH_SIZE);
  if (command) {
    char* earlier = command;
    EarlierStartMenuWay(earlier, 16);
    if (State.Silent) {
      // The group that an interactive run made lies in its user's own
      // Programs folder; a silent run removes its items there without a
      // conversation, which would open a window.
      if (RemoveStartMenuLinks(FALSE) < 0 && lstrcmpA(earlier, START_MENU_PROGMAN) == 0)
        LogText(LOG_PROGMAN_GROUP_STAYS);
      linked = CreateStartMenuLinks(TRUE);
      startMenuWay = START_MENU_LINKS;
    } else {
      // An earlier silent run's links are files; removing them opens nothing.
      RemoveStartMenuLinks(TRUE);
      startMenuWay = START_MENU_PROGMAN;
      if (!SendProgmanCommands(command)) {
        // Without a server the Part's commands would leave no items at all.
        LogText(LOG_PROGMAN_NO_SERVER);
        linked = CreateStartMenuLinks(FALSE);
        startMenuWay = START_MENU_LINKS;
      }
    }
  }
  FreeScratch(command);
  SetActiveWindow(State.MainWindow);
  return linked;
}

// The first entry that could not be written, for the run's message; written
// is cleared then, so that one failure fails the registration.
static BOOL written;

static void Failed(const char* what) {
  if (written && State.ErrorPath) CopyPath(State.ErrorPath, what);
  written = FALSE;
}

static void SetString(HKEY key, const char* name, const char* text) {
  LONG result = SetTextValue(key, name, text);
  LogText(LOG_REGISTRY_STRING, name, text, result);
  if (result != ERROR_SUCCESS) Failed(name);
}

static void SetNumber(HKEY key, const char* name, DWORD value) {
  LONG result = SetValue(key, name, REG_DWORD, &value, sizeof value);
  LogText(LOG_REGISTRY_NUMBER, name, value, result);
  if (result != ERROR_SUCCESS) Failed(name);
}

static HKEY CreateBelow(HKEY root, const char* parent, const char* child) {
  HKEY opened = nullptr, created = nullptr;
  LogText(LOG_REGISTRY_KEY, root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU", parent, child);
  if (OpenKey(root, parent, KEY_READ | KEY_WRITE, &opened)) {
    DWORD disposition = 0;
    if (RegCreateKeyExA(opened, child, 0, (LPSTR)"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                        &disposition) != ERROR_SUCCESS)
      created = nullptr;
    RegCloseKey(opened);
  }
  if (!created) {
    LogText(LOG_KEY_NOT_CREATED, child);
    Failed(child);
  }
  return created;
}

// uninstaller: its full path; text: a buffer of TEXT_SIZE bytes, which takes
// the path in double quotes and a switch.
enum { TEXT_SIZE = PATH_SIZE + 8 };

static void WriteUninstallEntry(const char* uninstaller, char* text, const char* version) {
  HKEY key = CreateBelow(HKEY_LOCAL_MACHINE, KEY_CURRENT_VERSION, State.UninstallKeyName);
  if (!key) return;
  LoadText(STR_PRODUCT_NAME, text, PATH_SIZE);
  SetString(key, "DisplayName", text);
  // Quoted, so that a path with spaces is not taken for a program and its
  // arguments.
  lstrcpyA(text, "\"");
  lstrcatA(text, uninstaller);
  lstrcatA(text, "\"");
  SetString(key, "UninstallString", text);
  // What deployment tools run to remove the product without a window.
  lstrcatA(text, " /S");
  SetString(key, "QuietUninstallString", text);
  SetString(key, "DisplayIcon", uninstaller);
  if (version) lstrcpynA(text, version, TEXT_SIZE);
  else VersionText(text);
  SetString(key, "DisplayVersion", text);
  SetString(key, "Publisher", "Tovan");
  lstrcpyA(text, State.InstallDir);
  StripBackslash(text);
  SetString(key, "InstallLocation", text);
  // The day of this installation, as Add/Remove Programs shows it.
  SYSTEMTIME today;
  GetLocalTime(&today);
  wsprintfA(text, "%04u%02u%02u", (UINT)today.wYear, (UINT)today.wMonth, (UINT)today.wDay);
  SetString(key, "InstallDate", text);
  SetNumber(key, "EstimatedSize", State.RequiredKB);
  SetNumber(key, "NoModify", 1);
  SetNumber(key, "NoRepair", 1);
  RegCloseKey(key);
}

void VersionText(char* text) {
  DWORD ms = HeaderVersionMS(), ls = HeaderVersionLS();
  wsprintfA(text, "%u.%u.%u.%u", (UINT)(ms >> 16), (UINT)(ms & 0xFFFF), (UINT)(ls >> 16), (UINT)(ls & 0xFFFF));
}

int WriteRegistryEntries() { return WriteRegistration(nullptr, TRUE); }

int WriteRegistration(const char* version, BOOL user) {
  char* scratch = AllocScratch(PATH_SIZE + TEXT_SIZE);
  if (!scratch) return ERR_NO_MEMORY;
  written = TRUE;
  char* uninstaller = scratch;
  char* text = scratch + PATH_SIZE;

  HKEY key = user ? CreateBelow(HKEY_CURRENT_USER, KEY_SOFTWARE, KEY_USER_PART) : nullptr;
  if (key) {
    struct { char* member; const char* name; } values[] = {
      {State.InstallDir, VALUE_INSTALL_DIR}, {State.NavigatorDir, VALUE_NAVIGATOR_DIR},
      {State.ExplorerDir, VALUE_EXPLORER_DIR},
    };
    for (auto& v : values) {
      StripBackslash(v.member);
      SetString(key, v.name, v.member);
      AddBackslash(v.member);
    }
    RegCloseKey(key);
  }
  key = CreateBelow(HKEY_LOCAL_MACHINE, KEY_SOFTWARE, KEY_MACHINE_PART);
  if (key) {
    if (startMenuWay) SetString(key, VALUE_START_MENU, startMenuWay);
    RegCloseKey(key);
  }

  if (State.UninstallerWritten) {
    lstrcpyA(uninstaller, State.InstallDir);
    if (AddBackslash(uninstaller) && AppendPath(uninstaller, UNINSTALLER_FILE))
      WriteUninstallEntry(uninstaller, text, version);
  }
  FreeScratch(scratch);
  return written ? RESULT_OK : ERR_REGISTRY;
}
