// The welcome, progress and finish pages and the halt confirmation.
#include "shell/pages.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/setup_state.h"
#include "resources/resource_ids.h"
#include "resources/shell_ids.h"
#include "shell/drawing.h"
#include "shell/layout.h"
#include "shell/page_runner.h"
#include "resources/string_ids.h"

namespace {


// The three pages that only show text differ in what they do when they start.
INT_PTR SimplePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, UINT titleId, int versionControl) {
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, titleId);
      if (versionControl) InsertVersion(page, versionControl);
      return TRUE;
    case WM_PAINT:
      PaintPage(page);
      return 0;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDC_NEXT || id == IDC_QUIT) State.PageResult = id;
      return TRUE;
    }
  }
  if (IsPageColourMessage(message)) return PageCtlColor(page, (HDC)wParam, (HWND)lParam);
  return FALSE;
}

}  // namespace

void InsertVersion(HWND page, int controlId) {
  FormatVersionText(State.VersionText, HeaderVersionMS());
  // Room for a pattern of 255 characters and the longest version text, so
  // that no template text can run the result past its buffer.
  char* pattern = AllocScratch(256);
  char* text = AllocScratch(256 + sizeof State.VersionText);
  if (pattern && text) {
    GetDlgItemTextA(page, controlId, pattern, 255);
    wsprintfA(text, pattern, State.VersionText);
    SetDlgItemTextA(page, controlId, text);
  }
  FreeScratch(text);
  FreeScratch(pattern);
}

INT_PTR CALLBACK WelcomePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return SimplePage(page, message, wParam, lParam, STR_TITLE_WELCOME, IDC_WELCOME_TITLE);
}

INT_PTR CALLBACK SuccessPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return SimplePage(page, message, wParam, lParam, STR_TITLE_END, IDC_FINISH_TEXT);
}

INT_PTR CALLBACK FailurePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return SimplePage(page, message, wParam, lParam, STR_TITLE_END, 0);
}

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitPage(page, STR_TITLE_TRANSFER);
      SetDlgItemTextA(page, IDC_PROGRESS_FILE, "");
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(page, &paint);
      if (dc) {
        PaintSeparator(page, dc);
        DrawProgressBar(page, dc);
      }
      EndPaint(page, &paint);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_QUIT) {
        // Anything but a clear No halts, including a confirmation that could
        // not be shown at all (-1).
        ShowPendingProgress();
        INT_PTR answer = DialogBoxIndirectParamA(State.Instance, DialogTemplate(IDD_CONFIRM_HALT), page, ConfirmHaltProc, 0);
        if (answer != IDNO) State.PageResult = 2;
      }
      return 0;
  }
  if (IsPageColourMessage(message)) return PageCtlColor(page, (HDC)wParam, (HWND)lParam);
  return FALSE;
}

INT_PTR CALLBACK ConfirmHaltProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The dialog manager would focus Yes, the first tab stop, and Windows
      // makes a focused push button the one that Enter presses. Enter must
      // choose No, the default, so that it never halts by accident.
      SetFocus(GetDlgItem(dialog, IDC_HALT_NO));
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL || id == IDC_HALT_YES || id == IDC_HALT_NO) {
        EndDialog(dialog, id);
        return TRUE;
      }
      return FALSE;
    }
  }
  if (IsPageColourMessage(message)) return PageCtlColor(dialog, (HDC)wParam, (HWND)lParam);
  return FALSE;
}

void DrawProgressBar(HWND page, HDC dc) {
  HDC own = nullptr;
  // GetDC of no window would hand out the screen's device context.
  if (!dc && page) dc = own = GetDC(page);
  if (!dc) return;

  char text[24];
  wsprintfA(text, "%d%%", (int)State.ProgressPercent);
  SetDlgItemTextA(page, IDC_PROGRESS_PERCENT, text);

  RECT r = {0, 0, 0, 0};
  GetWindowRect(GetDlgItem(page, IDC_PROGRESS_BAR), &r);
  POINT origin = {r.left, r.top};
  ScreenToClient(page, &origin);
  ComposeProgressBar(dc, origin.x, origin.y, r.right - r.left, r.bottom - r.top, (int)State.ProgressPercent);
  if (own) ReleaseDC(page, own);
}

void ComposeProgressBar(HDC dc, int x, int y, int w, int h, int percent) {
  // Composed off screen and copied in one piece, so that the bar does not
  // flicker while the installation advances it.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP image = memory ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  HGDIOBJ previous = image ? SelectObject(memory, image) : nullptr;
  if (previous) {
    FillSolid(memory, 0, 0, w, h, GetSysColor(COLOR_BTNFACE));
    FillSolid(memory, 0, 0, w, 1, GetSysColor(COLOR_BTNSHADOW));
    FillSolid(memory, 0, 0, 1, h, GetSysColor(COLOR_BTNSHADOW));
    FillSolid(memory, w - 1, 0, 1, h, GetSysColor(COLOR_BTNHIGHLIGHT));
    FillSolid(memory, 0, h - 1, w, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_ACTIVECAPTION));
    if (brush) {
      int blockWidth = ProgressBlockWidth(h);
      int count = ProgressBlockCount(percent, w, h);
      for (int i = 0; i < count; ++i) {
        int left = ProgressBlockLeft(i, h);
        RECT block = {left, 2, left + blockWidth, h - 2};
        FillRect(memory, &block, brush);
      }
      BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
      DeleteObject(brush);
    }
    SelectObject(memory, previous);
  }
  if (image) DeleteObject(image);
  if (memory) DeleteDC(memory);
}

void SetProgress(int percent) {
  State.ProgressPercent = (DWORD)percent;
  // A silent run's page is never shown: nothing to draw.
  if (!State.Silent) DrawProgressBar(State.ProgressWindow, nullptr);
}
