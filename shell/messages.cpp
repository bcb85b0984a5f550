/*
 * Each function ignores its arguments and shows nothing; those with a result return 0 at once.
 */
#include "shell/messages.h"
// placeholder
int ShowMessage(HWND, UINT, UINT) { return 0; }
int ShowMessageText(HWND, UINT, const char*, UINT) { return 0; }
int ShowWarning(HWND, UINT) { return 0; }
void ReportError(HWND, int) {}
int AskRetryCancel(HWND, UINT, const char*) { return 0; }
int AskAbortRetryIgnore(HWND, UINT, const char*) { return 0; }
