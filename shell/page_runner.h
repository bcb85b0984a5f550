// The wizard frame and the services every page uses. A page is a modeless
// child dialog of the frame: on WM_INITDIALOG it calls InitPage, on WM_PAINT
// PaintPage (or PaintSeparator inside its own paint), it ends by setting
// State.PageResult to 1, 2 or 98, and it returns PageCtlColor's result for
// WM_CTLCOLORMSGBOX, WM_CTLCOLORBTN, WM_CTLCOLORDLG and WM_CTLCOLORSTATIC.
#pragma once
#include "common/platform.h"

// Shows one page and waits for its result: 1, 2 or 98 (2 when it cannot be created).
int RunPage(UINT templateId, DLGPROC procedure, LPARAM parameter);
// Serves at most 20 pending messages; returns State.PageResult.
int PumpMessages(HWND dialog);
void InitPage(HWND page, UINT titleId);
void ApplyPageFont(HWND page);
void PaintPage(HWND page);
void PaintSeparator(HWND page, HDC dc);
void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour);
INT_PTR PageCtlColor(HWND dialog, HDC dc, HWND control);
// The four colour messages that PageCtlColor answers.
BOOL IsPageColourMessage(UINT message);
void CentreInMainWindow(HWND window);
HPALETTE CreateLogoPalette(HDC dc, const BITMAPINFOHEADER* header);
void PaintLogo(HWND frame, HDC dc, int controlId);
INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
