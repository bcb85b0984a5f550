// What a page asks of the wizard frame that shows it. A page is a modeless
// child dialog of the frame: on WM_INITDIALOG it calls InitPage, on WM_PAINT
// PaintPage (or PaintSeparator inside its own paint), it ends by setting
// State.PageResult to 1, 2 or 98, and it returns PageCtlColor's result for
// WM_CTLCOLORMSGBOX, WM_CTLCOLORBTN, WM_CTLCOLORDLG and WM_CTLCOLORSTATIC.
// The shell implements these (shell/page_runner.cpp), so that the pages
// need nothing of it.
#pragma once
#include "common/platform.h"

void InitPage(HWND page, UINT titleId);
void ApplyPageFont(HWND page);
void PaintPage(HWND page);
void PaintSeparator(HWND page, HDC dc);
void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour);
INT_PTR PageCtlColor(HWND dialog, HDC dc, HWND control);
// The four colour messages that PageCtlColor answers.
BOOL IsPageColourMessage(UINT message);
void CentreInMainWindow(HWND window);
