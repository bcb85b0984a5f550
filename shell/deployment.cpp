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
  int parsed = ParseCommandLine(GetCommandLineA(), &Arguments);
  State.Silent = Arguments.Silent;
  char path[PATH_SIZE];
  lstrcpynA(path, Arguments.Log ? Arguments.Log : "", Arguments.LogLength + 1);
  BOOL logged = !Arguments.LogLength || OpenInstallLog(path);
  GetModuleFileNameA(nullptr, path, PATH_SIZE);
  path[PATH_SIZE - 1] = 0;
  LogLine("start: %s, command line: %s", path, GetCommandLineA());
  if (parsed) {
    ShowWarning(nullptr, MSG_USAGE);
    return FinishRun(EXIT_USAGE, EXIT_USAGE);
  }
  // A log that was asked for and cannot be written is a failed deployment.
  if (!logged) return FinishRun(EXIT_FAILED, EXIT_FAILED);
  if (TakeRunMutex()) return RUN_GO;
  if (!Arguments.Given) return RUN_SECOND;
  LogLine("another run is in progress");
  return FinishRun(EXIT_BUSY, EXIT_BUSY);
}

BOOL ApplyPresets() {
  DWORD ms = HeaderVersionMS(), ls = HeaderVersionLS();
  LogLine("discovery: version %u.%u.%u.%u, %lu KB needed, proposed %s", (UINT)HIWORD(ms), (UINT)LOWORD(ms),
          (UINT)HIWORD(ls), (UINT)LOWORD(ls), State.RequiredKB, State.InstallDir);
  if (Arguments.DirLength) {
    lstrcpynA(State.InstallDir, Arguments.Dir, Arguments.DirLength + 1);
    AddBackslash(State.InstallDir);
  }
  if (Arguments.Browsers == BROWSERS_UNSET) return TRUE;
  if (Arguments.Browsers & ~State.BrowserMask) {
    LogLine("a browser named in /BROWSERS= was not found or not accepted");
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
  if (result == RESULT_OK) return State.RestartScheduled ? EXIT_RESTART : EXIT_INSTALLED;
  // A failure reported in the wizard, or any end of a silent run, is a failure;
  // otherwise the user chose to stop.
  return State.Silent || State.ReportedError ? EXIT_FAILED : EXIT_STOPPED;
}

static const struct {
  WORD Code;
  const char* Name;
} ResultNames[] = {
  {EXIT_INSTALLED, "installed"}, {EXIT_RESTART, "installed, restart needed"},
  {EXIT_STOPPED, "stopped by the user"}, {EXIT_FAILED, "failed"},
};

int FinishRun(int partsCode, int code) {
  const char* name = "not run";  // 1618, 1639
  for (const auto& row : ResultNames)
    if (row.Code == code) name = row.Name;
  LogLine("result: %s, exit code %d", name, Arguments.Given ? code : partsCode);
  CloseInstallLog();
  ReleaseRunMutex();
  return Arguments.Given ? code : partsCode;
}
