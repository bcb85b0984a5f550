// The deployment switches of the setup program:
//   /S                 silent: no window, no message box
//   /LOG=PATH          the installation log; PATH may be in double quotes
//   /BROWSERS=LIST     navigator, explorer (comma-separated) or none
//   /D=PATH            the install directory; the last switch, taken to the
//                      end of the line (spaces allowed, no quotes)
// Switch names and browser names are matched without regard to case.
#pragma once
#include "common/platform.h"
#include "common/setup_state.h"

enum { BROWSERS_UNSET = 0xFFFFFFFF };

// The values point into the command line itself, which lives as long as
// the process; they are not terminated there.
struct CommandLine {
  BOOL Given;      // any argument at all: the exit code then tells what happened
  BOOL Silent;     // also set when /S stands beside a switch that is not accepted
  DWORD Browsers;  // BROWSERS_UNSET, or the State.BrowserMask bits (0 for none)
  const char* Dir;  // at most PATH_SIZE - 2 characters; DirLength 0 when not given
  int DirLength;
  const char* Log;  // at most PATH_SIZE - 1 characters; LogLength 0 when not given
  int LogLength;
};

// Reads a whole command line as GetCommandLineA gives it, the program's own
// name first. 0, or 1639 when anything in it is not a switch above, a
// switch comes twice, or a value is empty, malformed or too long.
int ParseCommandLine(const char* text, CommandLine* out);
