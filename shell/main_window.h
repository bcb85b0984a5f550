// The full-screen background window of the installer.
#pragma once
#include "common/platform.h"

// Registers "InstClass", the class whose window tells a second start that
// the installer runs already. Returns the class atom, 0 on failure.
ATOM RegisterMainClass();
// GetTempFileNameA in the temporary directory; returns its result, or 0 when
// no buffer for the directory could be had.
UINT MakeTempFileName(const char* prefix, UINT unique, char* out);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Paints the update region of State.MainWindow with the vertical gradient.
void PaintBackground();
