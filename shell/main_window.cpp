// The full-screen background window: its class, its procedure and the
// gradient it paints.
#include "shell/main_window.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "resources/resource_ids.h"
#include "shell/layout.h"

ATOM RegisterMainClass() {
  WNDCLASSA windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = State.Instance;
  windowClass.hIcon = LoadIconA(State.Instance, MAKEINTRESOURCEA(IDI_SETUP));
  windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  // Nothing is erased: PaintBackground covers every row of the update region.
  windowClass.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = "InstClass";
  return RegisterClassA(&windowClass);
}

UINT MakeTempFileName(const char* prefix, UINT unique, char* out) {
  char* directory = AllocScratch(PATH_SIZE);
  if (!directory) return 0;
  GetTempPathA(PATH_SIZE, directory);
  UINT result = GetTempFileNameA(directory, prefix, unique, out);
  FreeScratch(directory);
  return result;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_PAINT:
      if (!IsIconic(window)) {
        PaintBackground();
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
        case SC_RESTORE:
          // The frame may have been minimised on its own; it comes back with
          // the main window.
          ShowWindow(State.FrameWindow, SW_SHOWNORMAL);
          break;
        case SC_CLOSE:
          // Closing ends the wizard (or halts the installation) through the
          // page result; the window stays until the teardown.
          State.PageResult = 2;
          return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void PaintBackground() {
  RECT client;
  GetClientRect(State.MainWindow, &client);
  int height = client.bottom - client.top;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(State.MainWindow, &paint);
  // A client area without rows has nothing to paint, and the gradient's
  // divisor would be zero.
  if (dc && height > 0) {
    HBRUSH brush = nullptr;
    HGDIOBJ original = nullptr;
    int lastBlue = -1;
    for (int y = paint.rcPaint.top; y <= paint.rcPaint.bottom; ++y) {
      int blue = GradientBlue(y, height);
      if (blue != lastBlue) {
        if (brush) {
          SelectObject(dc, original);
          DeleteObject(brush);
        }
        brush = CreateSolidBrush(RGB(0, 0, blue));
        if (brush) original = SelectObject(dc, brush);
        lastBlue = blue;
      }
      if (!brush) continue;
      RECT row = {paint.rcPaint.left, y, paint.rcPaint.right, y + 1};
      FillRect(dc, &row, brush);
    }
    if (brush) {
      SelectObject(dc, original);
      DeleteObject(brush);
    }
  }
  EndPaint(State.MainWindow, &paint);
}
