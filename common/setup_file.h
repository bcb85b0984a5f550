// The running setup file, opened once at start-up and read through that one
// handle (State.SetupFileHandle) until the teardown: while it is open nobody
// can write, rename or delete it, so the directory, the logo and every entry
// come from the file that was started.
#pragma once
#include "common/platform.h"

// Opens the setup file through its wide path, whatever the ANSI code page
// can hold, and sets ModulePath and ErrorPath to a name of it that ANSI calls
// and messages can use: the path itself, else its short form, else the
// best-fit text. 0, or 34 (read error) when it cannot be opened.
int OpenSetupFile();
void CloseSetupFile();
