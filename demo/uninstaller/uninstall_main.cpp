#include "uninstall.h"
#include "archive/locator.h"
#include "common/install_log.h"
#include "common/memory.h"
#include "common/run_mutex.h"
#include "common/run_start.h"
#include "common/safe_dll.h"
#include "common/setup_state.h"
#include "common/messages.h"

// Without arguments, or interactive: 0 removed, 1 no record, 2 declined,
// 3 partly removed. Silent (/S), as deployment tools expect: 0 removed, 3010
// a restart completes it, 1603 failed. Either way: 1618 another run of the
// setup program or the uninstaller is in progress, 1639 bad command line,
// 1603 a log or data folder that cannot be used (common/command_line.h).
enum { EXIT_REMOVED = 0, EXIT_NO_RECORD = 1, EXIT_DECLINED = 2, EXIT_PARTLY = 3 };

// The whole uninstaller file, read through a new handle, in a global block;
// null for the payload's own copy, whose locator block (in this program's
// data, which the setup program fills in the file) was never completed.
static BYTE* ReadOwnFile(HGLOBAL* block, DWORD* size) {
  *block = nullptr;
  *size = 0;
  if (HeaderDirectoryOffset() == 0) return nullptr;
  return ReadWholeFile(State.ModulePath, block, size);
}

static void LoadTexts(HINSTANCE instance) {
  State.Instance = instance;
  LoadStringA(instance, IDS_CAPTION, State.AppCaption, sizeof State.AppCaption - 1);
  LoadStringA(instance, IDS_PRODUCT, State.ProductName, sizeof State.ProductName - 1);
  GetModuleFileNameA(instance, State.ModulePath, PATH_SIZE);
}

static void Say(const CommandLine* options, UINT id, const char* text, UINT style) {
  if (!options->Silent) ShowMessageText(nullptr, id, text, style);
}

static int Uninstall(const CommandLine* options) {
  HGLOBAL block = nullptr;
  DWORD size = 0;
  BYTE* image = ReadOwnFile(&block, &size);
  UninstallRecord record;
  if (!image || ReadUninstallRecord(image, size, &record) != RECORD_OK) {
    LogLine("%s holds no usable record of an installation: nothing removed", State.ModulePath);
    if (!options->Silent) ShowMessage(nullptr, IDS_NO_RECORD, MB_ICONHAND | MB_OK);
    FreeGlobalBlock(&block);
    return options->Silent ? (int)EXIT_FAILED : (int)EXIT_NO_RECORD;
  }
  if (!options->Silent && ShowMessageText(nullptr, IDS_CONFIRM, State.ProductName, MB_ICONQUESTION | MB_YESNO) != IDYES) {
    LogLine("Removal declined");
    FreeGlobalBlock(&block);
    return EXIT_DECLINED;
  }

  // The install directory is the one this program stands in. The setup
  // program's members for its folder and its target are not this program's:
  // it keeps both of its own.
  char installDir[PATH_SIZE], ownName[PATH_SIZE];
  lstrcpyA(installDir, State.ModulePath);
  char* name = installDir;
  for (char* p = installDir; *p; ++p)
    if (*p == '\\') name = p + 1;
  lstrcpyA(ownName, name);
  *name = 0;

  RemovalReport report = {};
  report.Silent = options->Silent;
  RemoveInstalledFiles(&record, installDir, ownName, &report);
  RemoveSharedFiles(&record, installDir, &report);
  // The uninstall entry, the per-user values and the Start Menu items name
  // one installation; another one into a different folder keeps them.
  if (RegistrationIsOurs(installDir)) {
    RemoveShellItems(options->Silent);
    RemoveRegistryEntries();
  }
  FinishRemoval(&record, installDir, State.ModulePath, &report);
  FreeGlobalBlock(&block);

  int code = EXIT_REMOVED;
  if (report.Kept.Count || report.Scheduled.Count || report.Folders.Count) {
    // Silent: each was listed on the log as it went.
    char* text = AllocScratch(1024);
    if (text) DescribeRemains(&report, text, 1024);
    Say(options, report.Kept.Count ? IDS_IN_USE : IDS_NOT_ALL, text ? text : "", MB_ICONEXCLAMATION | MB_OK);
    FreeScratch(text);
    code = !options->Silent ? (int)EXIT_PARTLY
           : report.Kept.Count || report.Folders.Count ? (int)EXIT_FAILED : (int)EXIT_RESTART;
  } else {
    Say(options, IDS_REMOVED, State.ProductName, MB_ICONASTERISK | MB_OK);
  }
  FreeTrailerList(&report.Pending);
  return code;
}

// "/CHECKRECORD": no window, only the exit code says whether this copy
// carries a usable record (0), none (1) or a damaged one (2).
static int CheckRecord() {
  HGLOBAL block = nullptr;
  DWORD size = 0;
  BYTE* image = ReadOwnFile(&block, &size);
  UninstallRecord record;
  int code = HeaderDirectoryOffset() == 0 ? RECORD_NONE : image ? ReadUninstallRecord(image, size, &record) : RECORD_DAMAGED;
  FreeGlobalBlock(&block);
  return code;
}

static int Run(HINSTANCE instance, const char* commandLine) {
  // The removal copy's protocol: nothing else, and no record or lock of its own.
  if (commandLine[0] == '/' && commandLine[1] == 'r' && (commandLine[2] == ' ' || commandLine[2] == 0))
    return FinishSelfRemoval(commandLine + 2);
  if (!CreatePathBuffers()) return EXIT_FAILED;
  LoadTexts(instance);
  CommandLine options;
  // The record check stands alone: it has no log and takes no lock.
  if (ParseCommandLine(GetCommandLineA(), UNINSTALL_SWITCHES, &options) == 0 && options.CheckRecord &&
      !options.Silent && !options.Log[0] && !options.Usage && !options.NoRestart)
    return CheckRecord();
  int code = StartRun(UNINSTALL_SWITCHES, &options);
  if (code == RUN_GO && options.CheckRecord) {
    LogLine("/CHECKRECORD stands alone");
    if (!options.Silent) ShowMessage(nullptr, IDS_USAGE, MB_ICONHAND | MB_OK);
    code = EXIT_USAGE;
  } else if (code == RUN_GO) {
    code = Uninstall(&options);
  } else if (code == EXIT_BUSY && !options.Silent) {
    ShowMessage(nullptr, IDS_BUSY, MB_ICONHAND | MB_OK);
  }
  LogLine("result: exit code %d", code);
  CloseInstallLog();
  ReleaseRunMutex();
  return code;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  RestrictDllSearch();
  ResetSetupState();
  int code = Run(instance, commandLine ? commandLine : "");
  FreePathBuffers();
  return code;
}
