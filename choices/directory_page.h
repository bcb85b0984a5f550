// The pieces of the directory page that other code (and the Win32 tests)
// call on their own.
#pragma once
#include "common/platform.h"

// Free space of the volume that holds the directory, in KB; FREE_KB_UNKNOWN
// when the volume cannot be measured.
DWORD QueryFreeKB(const char* directory);
// Sets the control to the KB value with string 99, or to "?" when unknown.
void ShowKB(HWND page, int control, DWORD kb);
// Creates State.InstallDir and each missing directory above it, leaving the
// install directory current. 0 on success, 1 when a directory could not be
// created or entered, -1 without a scratch buffer.
int CreateDirectoryChain();
// The checks of Next, in their order, on State.InstallDir: its form, the
// other product's files, the free space, its existence (created when the
// answer is Yes). TRUE leaves it with a backslash, existing and current;
// FALSE after the message that says why. page owns the messages (may be null).
BOOL CheckInstallDir(HWND page);
// Opens the directory picker on the PATH_SIZE buffer and stores the picked
// directory in it when the user confirms.
void BrowseForDirectory(char* directory);
UINT_PTR CALLBACK DirectoryPickerHook(HWND picker, UINT message, WPARAM wParam, LPARAM lParam);
