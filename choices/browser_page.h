// The pieces of the browser page that the Win32 tests call on their own.
#pragma once
#include "common/platform.h"

// Shows the path, shortened to about 40 characters, in the page's control.
void ShowShortPath(HWND page, int control, const char* path);
// Opens a file picker for executables in the directory member (a PATH_SIZE
// buffer) and stores the directory of the picked file in it. The picked file's
// own name is dropped: the browser keeps its executable name.
void BrowseForBrowser(HWND owner, char* directory, const char* executable);
// TRUE when the file carries the "PE" signature at the offset that its DOS
// header stores at 60: a 32-bit Windows program. A file too short for either
// field is not one.
BOOL IsWin32Program(HFILE file);
// The checks of Next for each selected browser, Navigator first: its
// executable (missing: asked), a 32-bit program, its version (old: asked),
// its Plugins directory. FALSE after the message that says why; page owns
// the messages (may be null).
BOOL CheckSelectedBrowsers(HWND page);
