// The process's first instruction. The program has no static constructors
// and takes neither argv nor the environment from the C run-time library, so
// the run-time's own start-up code (a sixth of the image) is left out: this
// entry hands WinMain what the start-up code would and ends the process with
// its result. The msvcrt functions that the program calls (memory and string
// functions, _mkdir) need no initialisation by a start-up routine.
#include "common/platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// The command line after the program's name: a name in double quotes ends
// at the closing quote, any other at the first blank; blanks after it are
// skipped. Bytes above 127 are letters of the code page, not blanks.
static LPSTR ArgumentsOf(LPSTR line) {
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while ((BYTE)*line > ' ') ++line;
  }
  while (*line && (BYTE)*line <= ' ') ++line;
  return line;
}

// The setup program is linked as a whole program; the entry stays visible
// to the linker.
extern "C" __attribute__((externally_visible)) void SetupEntry() {
  LPSTR arguments = ArgumentsOf(GetCommandLineA());
  ExitProcess((UINT)WinMain(GetModuleHandleA(nullptr), nullptr, arguments, SW_SHOWDEFAULT));
}
