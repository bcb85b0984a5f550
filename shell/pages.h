// The pages without choices: welcome, progress and the two finish pages, and
// the confirmation that the progress page asks before the user may halt.
#pragma once
#include "common/platform.h"

INT_PTR CALLBACK WelcomePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The progress page (template 405), a child of the frame while the
// transaction runs (shell/progress.cpp writes each file's name into its
// control 101 and draws its bar).
INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SuccessPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FailurePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Modal dialog 408: ends with the id of the command that closed it.
INT_PTR CALLBACK ConfirmHaltProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Formats State.VersionText from the payload's version and inserts it into
// the control's text in place of its "%s".
void InsertVersion(HWND page, int controlId);
// Draws the percentage and the bar of a progress page; dc may be null.
void DrawProgressBar(HWND page, HDC dc);
// Stores the percentage and redraws the bar of State.ProgressWindow.
void SetProgress(int percent);
// Draws the last file name and figure that the transaction reported
// (shell/progress.cpp) now, so that a question over the page shows them.
void ShowPendingProgress();
