#include "engine/registration.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"

static const char kUninstaller[] = "NpU32.exe";
static DWORD ddeInstance = 0;

static HDDEDATA CALLBACK DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return 0; }

int SendProgmanCommand(DWORD instance, const char* command) {
  HSZ name = DdeCreateStringHandleA(instance, "PROGMAN", CP_WINANSI);
  if (!name) return 0;
  CONVCONTEXT context = {};
  context.cb = sizeof context;
  HCONV conversation = DdeConnect(instance, name, name, &context);
  HDDEDATA data = DdeCreateDataHandle(instance, (LPBYTE)command, (DWORD)lstrlenA(command) + 1, 0, nullptr, CF_TEXT, 0);
  DWORD status = 0;
  HDDEDATA done = DdeClientTransaction((LPBYTE)data, 0xFFFFFFFF, conversation, nullptr, 0, XTYP_EXECUTE, 10000, &status);
  DdeFreeStringHandle(instance, name);
  DdeDisconnect(conversation);
  return done ? 1 : 0;
}

void AddProgmanItem(DWORD instance, UINT nameId, const char* fileName, const char* workingDirectory) {
  // Room for three quoted parameters of up to a path's length each.
  char* command = AllocScratch(1024);
  char* part = AllocScratch(2 * PATH_SIZE);
  if (command && part) {
    LoadStringA(State.Instance, nameId, part, 200);
    lstrcpyA(command, "[ReplaceItem(");
    lstrcatA(command, part);
    lstrcatA(command, ")]");
    SendProgmanCommand(instance, command);

    // The shell creates no item for a bare file name: the command line is the
    // file's full path.
    lstrcpyA(command, "[AddItem(");
    lstrcpyA(part, workingDirectory);
    AddBackslash(part);
    lstrcatA(part, fileName);
    AppendProgmanParameter(command, part);
    lstrcatA(command, ",");
    LoadStringA(State.Instance, nameId, part, 200);
    AppendProgmanParameter(command, part);
    lstrcatA(command, ",,,,,");
    // The default directory loses its trailing backslash, a drive root too (C:).
    lstrcpyA(part, workingDirectory);
    int n = lstrlenA(part);
    if (n > 0 && part[n - 1] == '\\') part[n - 1] = 0;
    AppendProgmanParameter(command, part);
    lstrcatA(command, ")]");
    SendProgmanCommand(instance, command);
  }
  FreeScratch(part);
  FreeScratch(command);
}

void RegisterShellItems() {
  char* command = AllocScratch(PATH_SIZE);
  if (command) {
    ddeInstance = 0;
    if (DdeInitializeA(&ddeInstance, DdeCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR) {
      lstrcpyA(command, "[CreateGroup(");
      LoadStringA(State.Instance, 98, command + lstrlenA(command), 200);
      lstrcatA(command, ")]");
      SendProgmanCommand(ddeInstance, command);
      DdeUninitialize(ddeInstance);
    }
    ddeInstance = 0;
    if (DdeInitializeA(&ddeInstance, DdeCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR) {
      if (State.ReadmeName[0]) AddProgmanItem(ddeInstance, 103, State.ReadmeName, State.InstallDir);
      AddProgmanItem(ddeInstance, 101, kUninstaller, State.InstallDir);
      DdeUninitialize(ddeInstance);
    }
    ddeInstance = 0;
  }
  FreeScratch(command);
  SetActiveWindow(State.MainWindow);
}

static void SetString(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)lstrlenA(text) + 1);
}

static void SetNumber(HKEY key, const char* name, DWORD value) {
  RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
}

static HKEY CreateBelow(HKEY root, const char* parent, const char* child) {
  HKEY opened = nullptr, created = nullptr;
  if (RegOpenKeyExA(root, parent, 0, KEY_READ | KEY_WRITE, &opened) != ERROR_SUCCESS) return nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(opened, child, 0, (LPSTR)"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                      &disposition) != ERROR_SUCCESS)
    created = nullptr;
  RegCloseKey(opened);
  return created;
}

static void WriteUninstallEntry(char* uninstaller, char* text) {
  HKEY key = CreateBelow(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", State.UninstallKeyName);
  if (!key) return;
  LoadStringA(State.Instance, 98, text, PATH_SIZE);
  SetString(key, "DisplayName", text);
  lstrcpyA(text, "\"");
  lstrcatA(text, uninstaller);
  lstrcatA(text, "\"");
  SetString(key, "UninstallString", text);
  SetString(key, "DisplayIcon", uninstaller);
  DWORD ms = HeaderVersionMS(), ls = HeaderVersionLS();
  wsprintfA(text, "%u.%u.%u.%u", (UINT)(ms >> 16), (UINT)(ms & 0xFFFF), (UINT)(ls >> 16), (UINT)(ls & 0xFFFF));
  SetString(key, "DisplayVersion", text);
  SetString(key, "Publisher", "Tovan");
  lstrcpyA(text, State.InstallDir);
  StripBackslash(text);
  SetString(key, "InstallLocation", text);
  SetNumber(key, "EstimatedSize", State.RequiredKB);
  SetNumber(key, "NoModify", 1);
  SetNumber(key, "NoRepair", 1);
  RegCloseKey(key);
}

void WriteRegistryEntries() {
  char* scratch = AllocScratch(2 * PATH_SIZE);
  if (!scratch) return;
  char* uninstaller = scratch;
  char* text = scratch + PATH_SIZE;

  HKEY key = CreateBelow(HKEY_CURRENT_USER, "Software", "Tovan\\Zephyron\\Main");
  if (key) {
    struct { char* member; const char* name; } values[] = {
      {State.InstallDir, "CurDir"}, {State.NavigatorDir, "bsr1"}, {State.ExplorerDir, "bsr2"},
    };
    for (auto& v : values) {
      StripBackslash(v.member);
      SetString(key, v.name, v.member);
      AddBackslash(v.member);
    }
    RegCloseKey(key);
  }
  key = CreateBelow(HKEY_LOCAL_MACHINE, "Software", "Tovan\\Zephyron\\1.0");
  if (key) RegCloseKey(key);

  if (State.UninstallerWritten) {
    lstrcpyA(uninstaller, State.InstallDir);
    AddBackslash(uninstaller);
    lstrcatA(uninstaller, kUninstaller);
    WriteUninstallEntry(uninstaller, text);
  }
  FreeScratch(scratch);
}
