#include "engine/registration_journal.h"
#include <objbase.h>
#include <shlobj.h>
#include <sddl.h>
#include "common/file_names.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "engine/journal.h"
#include "engine/registration.h"
#include "resources/string_ids.h"

namespace {

// The string form of the process user's SID into text (PATH_SIZE bytes).
BOOL UserSid(char* text) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  BYTE buffer[256];
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  char* sid = nullptr;
  ok = ok && ConvertSidToStringSidA(((TOKEN_USER*)buffer)->User.Sid, &sid);
  if (ok) lstrcpynA(text, sid, PATH_SIZE);
  if (sid) LocalFree(sid);
  return ok;
}

BOOL SetText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)lstrlenA(text) + 1) == ERROR_SUCCESS;
}

BOOL GetText(HKEY key, const char* name, char* text, DWORD size) {
  DWORD type = 0, length = size - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)text, &length) != ERROR_SUCCESS || type != REG_SZ)
    return FALSE;
  text[length < size - 1 ? length : size - 1] = 0;
  return TRUE;
}

// The folder that the run's Start Menu items go into: the user's Programs
// folder and the group, as Program Manager makes it.
BOOL MenuFolder(char* path) {
  if (SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, path) != S_OK) return FALSE;
  char name[64];
  LoadText(STR_PRODUCT_NAME, name, sizeof name);
  return AddBackslash(path) && AppendPath(path, name);
}

// One shell link in folder: named by the item's string, to the file in the
// install folder.
BOOL MakeLink(const char* folder, UINT nameId, const char* fileName, char* work) {
  char name[200];
  LoadText(nameId, name, sizeof name);
  char* target = work;
  char* link = work + PATH_SIZE;
  WCHAR* wide = (WCHAR*)(work + 2 * PATH_SIZE);
  if (!JoinPath(target, State.InstallDir, fileName) || !JoinPath(link, folder, "\\") || !AppendPath(link, name) ||
      !AppendPath(link, ".lnk") || !MultiByteToWideChar(CP_ACP, 0, link, -1, wide, PATH_SIZE))
    return FALSE;
  IShellLinkA* shell = nullptr;
  IPersistFile* file = nullptr;
  BOOL ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                       (void**)&shell)) &&
            SUCCEEDED(shell->SetPath(target)) && SUCCEEDED(shell->SetWorkingDirectory(State.InstallDir)) &&
            SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void**)&file)) && SUCCEEDED(file->Save(wide, TRUE));
  if (file) file->Release();
  if (shell) shell->Release();
  LogLine("Start Menu link %s %s", link, ok ? "made" : "failed");
  return ok;
}

}  // namespace

BOOL SaveRegistration() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, JOURNAL_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return FALSE;
  char* text = AllocScratch(PATH_SIZE);
  BOOL ok = text != nullptr;
  if (ok) {
    VersionText(text);
    ok = SetText(key, "RegVersion", text);
  }
  ok = ok && SetText(key, "RegFolder", State.InstallDir) && SetText(key, "RegNavigator", State.NavigatorDir) &&
       SetText(key, "RegExplorer", State.ExplorerDir) && SetText(key, "RegReadme", State.ReadmeName) &&
       RegSetValueExA(key, "RegSize", 0, REG_DWORD, (const BYTE*)&State.RequiredKB, sizeof(DWORD)) == ERROR_SUCCESS;
  // The user's values belong to this user alone; a user without a SID that
  // can be read gets them only from this run.
  if (ok && UserSid(text)) ok = SetText(key, "RegUser", text);
  if (ok && MenuFolder(text)) ok = SetText(key, "RegMenu", text);
  ok = ok && RegFlushKey(key) == ERROR_SUCCESS;
  RegCloseKey(key);
  FreeScratch(text);
  return ok;
}

BOOL RollRegistrationForward(HKEY key) {
  char* work = AllocScratch(8 * PATH_SIZE);
  if (!work) return FALSE;
  char* version = work;
  char* sid = work + PATH_SIZE;
  char* menu = work + 2 * PATH_SIZE;
  char* scratch = work + 3 * PATH_SIZE;
  BOOL ok = GetText(key, "RegFolder", State.InstallDir, PATH_SIZE) && GetText(key, "RegVersion", version, 24) &&
            GetText(key, "RegNavigator", State.NavigatorDir, PATH_SIZE) &&
            GetText(key, "RegExplorer", State.ExplorerDir, PATH_SIZE) &&
            GetText(key, "RegReadme", State.ReadmeName, PATH_SIZE);
  DWORD type = 0, size = sizeof(DWORD);
  ok = ok && RegQueryValueExA(key, "RegSize", nullptr, &type, (BYTE*)&State.RequiredKB, &size) == ERROR_SUCCESS;
  if (!ok) {
    FreeScratch(work);
    return FALSE;
  }
  BOOL sameUser = GetText(key, "RegUser", sid, PATH_SIZE) && UserSid(scratch) && lstrcmpiA(sid, scratch) == 0;
  if (!sameUser) LogLine("The interrupted run was another user's: its per-user values are not written");
  LogLine("Completing the registration of %s", State.InstallDir);
  State.UninstallerWritten = 1;
  ok = WriteRegistration(version, sameUser) == 0;
  // Shell links, not Program Manager: a recovery opens no conversation and
  // no window.
  if (GetText(key, "RegMenu", menu, PATH_SIZE)) {
    BOOL initialised = SUCCEEDED(CoInitialize(nullptr));
    CreateDirectoryA(menu, nullptr);
    if (State.ReadmeName[0]) ok &= MakeLink(menu, STR_README_ITEM, State.ReadmeName, scratch);
    ok &= MakeLink(menu, STR_UNINSTALL_ITEM, UNINSTALLER_FILE, scratch);
    if (initialised) CoUninitialize();
  }
  // Discovery fills these again.
  State.InstallDir[0] = State.NavigatorDir[0] = State.ExplorerDir[0] = State.ReadmeName[0] = 0;
  State.UninstallerWritten = 0;
  FreeScratch(work);
  return ok;
}
