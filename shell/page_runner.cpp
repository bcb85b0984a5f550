// The wizard frame, the page runner, the message pump and the services that
// every page uses when it starts and when it paints.
#include "shell/page_runner.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/setup_state.h"
#include "resources/resource_ids.h"
#include "shell/drawing.h"
#include "shell/layout.h"
#include "resources/string_ids.h"

namespace {

const int kTitlePart = 128;  // each third of the frame title block

void ServeMessage(HWND dialog, MSG* message) {
  if (IsDialogMessageA(dialog, message)) return;
  TranslateMessage(message);
  DispatchMessageA(message);
}

}  // namespace

int RunPage(UINT templateId, DLGPROC procedure, LPARAM parameter) {
  State.PageResult = 0;
  HWND page = CreateDialogIndirectParamA(State.Instance, DialogTemplate(templateId), State.FrameWindow, procedure,
                                         parameter);
  if (!page) return 2;
  MSG message;
  while (State.PageResult == 0) {
    // -1 (a broken queue) ends the page as the end of the queue does, rather
    // than spinning on it.
    if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
      State.PageResult = 2;
      break;
    }
    ServeMessage(page, &message);
  }
  DestroyWindow(page);
  return State.PageResult;
}

int PumpMessages(HWND dialog) {
  MSG message;
  for (int i = 0; i < 20; ++i) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
    if (message.message == WM_QUIT) {
      State.PageResult = 2;
      continue;
    }
    ServeMessage(dialog, &message);
  }
  return State.PageResult;
}

void ApplyPageFont(HWND page) {
  if (!State.PageFont) {
    HFONT font = (HFONT)SendMessageA(page, WM_GETFONT, 0, 0);
    LOGFONTA description;
    if (font && GetObjectA(font, sizeof description, &description) == sizeof description) {
      // Whatever weight the dialog manager gave the template's font, page
      // texts are set in the normal one.
      description.lfWeight = FW_NORMAL;
      State.PageFont = CreateFontIndirectA(&description);
    }
  }
  if (!State.PageFont) return;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageA(child, WM_SETFONT, (WPARAM)State.PageFont, FALSE);
}

void InitPage(HWND page, UINT titleId) {
  ApplyPageFont(page);

  RECT logo = {0, 0, 0, 0};
  GetWindowRect(GetDlgItem(State.FrameWindow, IDC_LOGO_FRAME), &logo);
  POINT corner = {logo.right + 1, logo.bottom};
  ScreenToClient(State.FrameWindow, &corner);
  SetWindowPos(page, nullptr, corner.x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  char* block = AllocScratch(3 * kTitlePart);
  if (block) {
    char* pattern = block + kTitlePart;
    char* title = block + 2 * kTitlePart;
    LoadText(STR_CAPTION_PATTERN, pattern, kTitlePart);
    LoadText(titleId, title, kTitlePart);
    // The result must fit its third of the block: shorten the page title so
    // that pattern (less its "%s") and title stay within 127 characters.
    int room = kTitlePart - 1 - (lstrlenA(pattern) - 2);
    if (room < 0) room = 0;
    if (lstrlenA(title) > room) title[room] = 0;
    wsprintfA(block, pattern, title);
    SetWindowTextA(State.FrameWindow, block);
    FreeScratch(block);
  }

  HWND separator = GetDlgItem(page, IDC_SEPARATOR);
  if (separator) ShowWindow(separator, SW_HIDE);
}

void FillSolid(HDC dc, int x, int y, int width, int height, COLORREF colour) {
  RECT area = {x, y, x + width, y + height};
  SetBkColor(dc, colour);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
}

void PaintSunkenLine(HDC dc, int left, int top, int right, int bottom) {
  int w = right - left, h = bottom - top;
  FillSolid(dc, left + 1, top + 1, w - 2, h - 2, GetSysColor(COLOR_BTNFACE));
  FillSolid(dc, left, top, w - 1, 1, GetSysColor(COLOR_BTNSHADOW));
  FillSolid(dc, left, top, 1, h - 1, GetSysColor(COLOR_BTNSHADOW));
  FillSolid(dc, left, bottom - 1, w, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  FillSolid(dc, right - 1, top, 1, h, GetSysColor(COLOR_BTNHIGHLIGHT));
}

void PaintSeparator(HWND page, HDC dc) {
  HWND marker = GetDlgItem(page, IDC_SEPARATOR);
  if (!marker) return;
  RECT r;
  GetWindowRect(marker, &r);
  POINT topLeft = {r.left, r.top}, bottomRight = {r.right, r.bottom};
  ScreenToClient(page, &topLeft);
  ScreenToClient(page, &bottomRight);
  PaintSunkenLine(dc, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

void PaintPage(HWND page) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(page, &paint);
  if (dc) PaintSeparator(page, dc);
  EndPaint(page, &paint);
}

BOOL IsPageColourMessage(UINT message) {
  // Edits, list boxes and scroll bars keep the system's colours.
  return message == WM_CTLCOLORMSGBOX || message == WM_CTLCOLORBTN || message == WM_CTLCOLORDLG ||
         message == WM_CTLCOLORSTATIC;
}

INT_PTR PageCtlColor(HWND dialog, HDC dc, HWND control) {
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return (INT_PTR)State.FaceBrush;
}

void CentreInMainWindow(HWND window) {
  RECT outer, inner;
  GetWindowRect(State.MainWindow, &outer);
  GetWindowRect(window, &inner);
  int x = CentredPosition(State.DialogCentre.x, inner.right - inner.left, outer.right - outer.left);
  int y = CentredPosition(State.DialogCentre.y, inner.bottom - inner.top, outer.bottom - outer.top);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

HPALETTE CreateLogoPalette(HDC dc, const BITMAPINFOHEADER* header) {
  if (header->biBitCount != 8) return nullptr;
  HGLOBAL handle = nullptr;
  BYTE* block = (BYTE*)AllocGlobalBlock(&handle, LOGO_PALETTE_SIZE);
  if (!block) return nullptr;
  FillLogoPalette(block, (const BYTE*)header);
  LOGPALETTE* palette = (LOGPALETTE*)block;
  // On a palette display the twenty static colours keep their places, so
  // that the rest of the screen does not change colour while the logo shows.
  if (GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) == 8 && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE)) {
    GetSystemPaletteEntries(dc, 0, 10, &palette->palPalEntry[0]);
    GetSystemPaletteEntries(dc, 246, 10, &palette->palPalEntry[246]);
  }
  HPALETTE result = CreatePalette(palette);
  FreeGlobalBlock(&handle);
  return result;
}

BOOL LoadLogoFile(const char* path) {
  FreeLogo();
  // Nobody writes the file while it is read.
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) return FALSE;
  LONG size = _llseek(file, 0, FILE_END);
  if (size > LOGO_FILE_HEADER_SIZE && _llseek(file, LOGO_FILE_HEADER_SIZE, FILE_BEGIN) == LOGO_FILE_HEADER_SIZE) {
    DWORD length = (DWORD)size - LOGO_FILE_HEADER_SIZE;
    BYTE* block = (BYTE*)AllocGlobalBlock(&State.LogoBlock, length);
    DWORD bits;
    // A file of another layout is left undrawn: read as this one it would
    // show garbage or read past the block.
    if (block && _hread(file, block, (long)length) == (long)length && LocateLogoBits(block, length, &bits)) {
      State.LogoBitmap = block;
      State.LogoBitsOffset = bits;
    } else {
      FreeGlobalBlock(&State.LogoBlock);
    }
  }
  _lclose(file);
  return State.LogoBitmap != nullptr;
}

void FreeLogo() {
  FreeGlobalBlock(&State.LogoBlock);
  State.LogoBitmap = nullptr;
  State.LogoBitsOffset = 0;
}

void DrawLogo(HDC dc, int x, int y, int width, int height) {
  const BYTE* block = State.LogoBitmap;
  if (!block) return;
  const BITMAPINFOHEADER* header = (const BITMAPINFOHEADER*)block;
  HPALETTE palette = nullptr, previous = nullptr;
  if (header->biBitCount == 8) palette = CreateLogoPalette(dc, header);
  if (palette) {
    previous = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
  StretchDIBits(dc, x, y, width, height, 0, 0, header->biWidth, header->biHeight, block + State.LogoBitsOffset,
                (const BITMAPINFO*)block, DIB_RGB_COLORS, SRCCOPY);
  if (palette) {
    SelectPalette(dc, previous, FALSE);
    DeleteObject(palette);
  }
}

void PaintLogo(HWND frame, HDC dc, int controlId) {
  HWND control = GetDlgItem(frame, controlId);
  if (!control) return;
  RECT r;
  GetWindowRect(control, &r);
  POINT origin = {r.left, r.top};
  ScreenToClient(frame, &origin);
  DrawLogo(dc, origin.x, origin.y, r.right - r.left, r.bottom - r.top);
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      CentreInMainWindow(frame);
      // The frame is a child window and never becomes active itself; this
      // gives it the active caption of a window of its own.
      PostMessageA(frame, WM_NCACTIVATE, TRUE, 0);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(frame, &paint);
      if (dc) {
        PaintLogo(frame, dc, IDC_LOGO_FRAME);
        EndPaint(frame, &paint);
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(State.MainWindow, SW_MINIMIZE);
          break;
        case SC_CLOSE:
          State.PageResult = 2;
          break;
      }
      return FALSE;
  }
  if (IsPageColourMessage(message)) return PageCtlColor(frame, (HDC)wParam, (HWND)lParam);
  return FALSE;
}
