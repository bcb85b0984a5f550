// The wizard frame, the page runner and the message pump; the services that
// every page uses are declared with the pages (choices/page_services.h).
#pragma once
#include "choices/page_services.h"
#include "common/platform.h"

// Shows one page and waits for its result: 1, 2 or 98 (2 when it cannot be created).
int RunPage(UINT templateId, DLGPROC procedure, LPARAM parameter);
// Serves at most 20 pending messages; returns State.PageResult.
int PumpMessages(HWND dialog);
HPALETTE CreateLogoPalette(HDC dc, const BITMAPINFOHEADER* header);
void PaintLogo(HWND frame, HDC dc, int controlId);
INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
