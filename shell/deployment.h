// Unattended deployment: the command line, the log, one run at a time, the
// silent run and the exit codes. Without arguments none of it changes what
// the program does or the code it exits with.
#pragma once
#include "common/platform.h"
#include "shell/command_line.h"

enum {
  EXIT_INSTALLED = 0,
  EXIT_RESTART = 3010,   // installed; a replacement waits for the next restart
  EXIT_STOPPED = 1602,   // Quit, Cancel, halted by the user
  EXIT_FAILED = 1603,    // the log says why
  EXIT_BUSY = 1618,      // another run of the setup program or the uninstaller
  EXIT_USAGE = 1639,     // a command line the reader does not accept
  RUN_GO = -2,           // BeginRun: go on
  RUN_SECOND = -3,       // BeginRun: another instance runs, started without arguments
};

extern CommandLine Arguments;

// Reads the command line, opens the log and takes the run mutex: RUN_GO,
// RUN_SECOND, or the exit code of a run that ends here.
int BeginRun();
// After discovery: logs what it found and applies /D= and /BROWSERS=; FALSE
// when a browser named there was not accepted.
BOOL ApplyPresets();
// The pages' checks without the pages, then the installation: an exit code.
int RunSilently();
// The exit code of an installation that RunInstallation ended with result.
int InstallOutcome(int result);
// Logs the result, closes the log, releases the mutex. Returns partsCode
// when the program was started without arguments, code otherwise.
int FinishRun(int partsCode, int code);
