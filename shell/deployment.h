// Unattended deployment: the command line, the log, one run at a time, the
// silent run and the exit codes. Without arguments none of it changes what
// the program does or the code it exits with.
#pragma once
#include "common/platform.h"
#include "common/run_start.h"

// EXIT_RESTART, EXIT_FAILED, EXIT_BUSY and EXIT_USAGE: common/command_line.h.
enum {
  EXIT_INSTALLED = 0,
  EXIT_STOPPED = 1602,   // Quit, Cancel, halted by the user
  RUN_SECOND = -3,       // BeginRun: another instance runs, started without arguments
};

extern CommandLine Arguments;

// Reads the command line, opens the log and takes the run lock (StartRun):
// RUN_GO, RUN_SECOND, or the exit code of a run that ends here.
int BeginRun();
// After discovery: logs what it found and applies /D= and /BROWSERS=; FALSE
// when a browser named there was not accepted.
BOOL ApplyPresets();
// The pages' checks without the pages, then the installation: an exit code.
int RunSilently();
// The exit code of an installation that RunInstallation ended with result.
int InstallOutcome(int result);
// Logs the result, closes the log, releases the run lock. Returns partsCode
// when the program was started without arguments, code otherwise.
int FinishRun(int partsCode, int code);
