#include "shell/deployment.h"
#include "archive/locator.h"
#include "choices/browser_page.h"
#include "choices/directory_page.h"
#include "common/install_log.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/run_mutex.h"
#include "common/setup_state.h"
#include "engine/install.h"
#include "resources/string_ids.h"
#include "common/messages.h"

CommandLine Arguments;

int BeginRun() {
  int start = StartRun(SETUP_SWITCHES, &Arguments);
  if (start == RUN_GO) return RUN_GO;
  if (start == EXIT_BUSY && !Arguments.Given) return RUN_SECOND;
  // Without arguments only a data folder that cannot be used ends here.
  return FinishRun(start == EXIT_FAILED ? -1 : start, start);
}

BOOL ApplyPresets() {
  DWORD ms = HeaderVersionMS(), ls = HeaderVersionLS();
  LogText(LOG_DISCOVERY_RESULT, (UINT)HIWORD(ms), (UINT)LOWORD(ms),
          (UINT)HIWORD(ls), (UINT)LOWORD(ls), State.RequiredKB, State.InstallDir);
  if (Arguments.Dir[0]) {
    CopyPath(State.InstallDir, Arguments.Dir);
    AddBackslash(State.InstallDir);
  }
  if (Arguments.Browsers == BROWSERS_UNSET) return TRUE;
  DWORD refused = Arguments.Browsers & ~State.BrowserMask;
  if (refused) {
    LogText(LOG_BROWSERS_REFUSED, refused & 1 ? " navigator" : "",
            refused & 2 ? " explorer" : "");
    return FALSE;
  }
  State.BrowserMask = Arguments.Browsers;
  return TRUE;
}

int RunSilently() {
  int code = EXIT_FAILED;
  // A run that stops before its installation leaves the folders that the
  // directory check made to the ledger's end (LedgerEndRun).
  if (CheckInstallDir(nullptr) && CheckSelectedBrowsers(nullptr)) code = InstallOutcome(RunInstallation());
  return code;
}

int InstallOutcome(int result) {
  if (result == RESULT_OK) return State.RestartScheduled ? (int)EXIT_RESTART : (int)EXIT_INSTALLED;
  // A failure reported in the wizard, or any end of a silent run, is a failure;
  // otherwise the user chose to stop.
  return State.Silent || State.ReportedError ? (int)EXIT_FAILED : (int)EXIT_STOPPED;
}

static const struct {
  WORD Code;
  const char* Name;
} ResultNames[] = {
  {EXIT_INSTALLED, "installed"}, {EXIT_RESTART, "installed, restart needed"},
  {EXIT_STOPPED, "stopped by the user"}, {EXIT_FAILED, "failed"},
};

int FinishRun(int partsCode, int code) {
  const char* name = "not run";  // 1618, 1639, the usage text
  for (const auto& row : ResultNames)
    if (row.Code == code) name = row.Name;
  if (code == 0 && Arguments.Usage) name = "usage shown";
  LogText(LOG_RESULT, name, Arguments.Given ? code : partsCode);
  CloseInstallLog();
  ReleaseRunMutex();
  return Arguments.Given ? code : partsCode;
}
