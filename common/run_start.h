// The start of a run of the setup program or the uninstaller, the same for
// both: the command line, the log (opened first, so that every later
// outcome, 1618 too, is on it), /?, and the run lock.
#pragma once
#include "common/command_line.h"

enum { RUN_GO = -2 };

// Reads the command line with the switches of accepted into args, sets
// State.Silent, opens the log, logs the program and its command line, and
// takes the run lock. RUN_GO, EXIT_BUSY (logged; what the user is shown is
// the caller's), or the exit code of a run that ends here: 0 after /?, 1639,
// 1603 for a log or data folder that cannot be used (said in a box unless
// silent).
int StartRun(DWORD accepted, CommandLine* args);
