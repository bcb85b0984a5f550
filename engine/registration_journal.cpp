#include "engine/registration_journal.h"
#include "common/registry_keys.h"
#include <sddl.h>
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "engine/journal.h"
#include "engine/registration.h"
#include "engine/shell_links.h"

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
  if (ok) CopyPath(text, sid);
  if (sid) LocalFree(sid);
  return ok;
}

BOOL SetText(HKEY key, const char* name, const char* text) {
  return SetTextValue(key, name, text) == ERROR_SUCCESS;
}

BOOL GetText(HKEY key, const char* name, char* text, DWORD size) {
  return ReadTextValue(key, name, REG_SZ, text, size - 1) >= 0;
}

}  // namespace

BOOL SaveRegistration() {
  HKEY key;
  if (!OpenKey(HKEY_LOCAL_MACHINE, JOURNAL_KEY, KEY_SET_VALUE, &key)) return FALSE;
  char* text = AllocScratch(PATH_SIZE);
  BOOL ok = text != nullptr;
  if (ok) {
    VersionText(text);
    ok = SetText(key, "RegVersion", text);
  }
  ok = ok && SetText(key, "RegFolder", State.InstallDir) && SetText(key, "RegNavigator", State.NavigatorDir) &&
       SetText(key, "RegExplorer", State.ExplorerDir) && SetText(key, "RegReadme", State.ReadmeName) &&
       SetValue(key, "RegSize", REG_DWORD, &State.RequiredKB, sizeof(DWORD)) == ERROR_SUCCESS;
  // The user's values belong to this user alone; a user without a SID that
  // can be read gets them only from this run.
  if (ok && UserSid(text)) ok = SetText(key, "RegUser", text);
  // The group's folder as RegisterShellItems will use it: the all-users
  // Programs folder for a silent run, the user's own for Program Manager.
  if (ok && StartMenuGroupFolder(State.Silent, text)) ok = SetText(key, "RegMenu", text);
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
  ok = ok && QueryValue(key, "RegSize", &type, &State.RequiredKB, &size) == ERROR_SUCCESS;
  if (!ok) {
    FreeScratch(work);
    return FALSE;
  }
  BOOL sameUser = GetText(key, "RegUser", sid, PATH_SIZE) && UserSid(scratch) && lstrcmpiA(sid, scratch) == 0;
  if (!sameUser) LogText(LOG_OTHER_USER);
  LogText(LOG_COMPLETING, State.InstallDir);
  State.UninstallerWritten = 1;
  // Shell links, not Program Manager: a recovery opens no conversation and
  // no window. Made first, as RegisterShellItems does, so that the machine
  // key records them.
  ok = TRUE;
  if (GetText(key, "RegMenu", menu, PATH_SIZE)) {
    ok = CreateStartMenuLinksIn(menu) == 0;
    NoteStartMenuLinks();
  }
  ok &= WriteRegistration(version, sameUser) == 0;
  // Discovery fills these again.
  State.InstallDir[0] = State.NavigatorDir[0] = State.ExplorerDir[0] = State.ReadmeName[0] = 0;
  State.UninstallerWritten = 0;
  FreeScratch(work);
  return ok;
}
