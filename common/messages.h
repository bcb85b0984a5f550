// Message boxes with string-table texts. The owner may be null.
#pragma once
#include "common/platform.h"

int ShowMessage(HWND owner, UINT id, UINT style);
int ShowMessageText(HWND owner, UINT id, const char* text, UINT style);
int ShowWarning(HWND owner, UINT id);
void ReportError(HWND owner, int code);
int AskRetryCancel(HWND owner, UINT id, const char* text);
int AskAbortRetryIgnore(HWND owner, UINT id, const char* text);
