// The command line of the setup program and the uninstaller:
//   /S                 silent: no window, no message box
//   /LOG=PATH          the log, appended to (both programs)
//   /BROWSERS=LIST     navigator, explorer (comma-separated) or none (setup)
//   /CHECKRECORD       only the record check (uninstaller)
//   /NORESTART         accepted and without effect: neither program restarts
//                      the machine, exit code 3010 tells the caller to
//   /?                 the usage text, exit code 0
//   /D=PATH            the install directory (setup): the last argument,
//                      taken raw to the end of the line, blanks allowed
// Arguments are split as Windows' own CommandLineToArgvW splits them, so
// "/LOG=C:\a b.log" and /LOG="C:\a b.log" are one argument with one value.
// Switch and browser names are matched without regard to case.
#pragma once
#include "common/platform.h"
#include "common/setup_state.h"

enum {
  EXIT_RESTART = 3010,  // done; a replacement or removal waits for the next restart
  EXIT_FAILED = 1603,   // the log says why
  EXIT_BUSY = 1618,     // another run of the setup program or the uninstaller
  EXIT_USAGE = 1639,    // a command line the reader does not accept
};

enum { BROWSERS_UNSET = 0xFFFFFFFF };

// The switches a program accepts (ParseCommandLine's accepted); /S, /LOG=,
// /NORESTART and /? are always accepted.
enum { SWITCH_BROWSERS = 1, SWITCH_DIR = 2, SWITCH_CHECK_RECORD = 4 };
enum { SETUP_SWITCHES = SWITCH_BROWSERS | SWITCH_DIR, UNINSTALL_SWITCHES = SWITCH_CHECK_RECORD };

// The longest values: the directory leaves room for its trailing backslash.
enum { DIR_VALUE_MAX = PATH_SIZE - 2, LOG_VALUE_MAX = PATH_SIZE - 1 };

// Values are copies, terminated, checked for their length before they were
// copied; an empty one was not given. After a failed parse only Given,
// Silent and Log are meaningful (Dir is empty, Browsers unset).
struct CommandLine {
  BOOL Given;        // any argument at all: the exit code then tells what happened
  BOOL Silent;       // also set when /S stands beside an argument that is refused
  BOOL Usage;        // /?
  BOOL NoRestart;
  BOOL CheckRecord;
  DWORD Browsers;    // BROWSERS_UNSET, or the State.BrowserMask bits (0 for none)
  char Dir[PATH_SIZE];
  char Log[PATH_SIZE];
};

// Reads a whole command line as GetCommandLineA gives it, the program's own
// name first. 0, or 1639 when an argument is not a switch of accepted, a
// switch comes twice, or a value is empty, malformed or too long.
int ParseCommandLine(const char* text, DWORD accepted, CommandLine* out);

// The next argument behind *cursor, split as CommandLineToArgvW splits the
// arguments behind the program's name: at most size - 1 characters of it in
// out (terminated), its whole length as the result, -1 when none is left.
// *cursor moves behind it.
int NextArgument(const char** cursor, char* out, int size);
