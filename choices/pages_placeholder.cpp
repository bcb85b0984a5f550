// Placeholder pages until the real ones land: they end at once with Quit.
#include "choices/pages.h"
#include "common/setup_state.h"

INT_PTR CALLBACK DirectoryPageProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    State.PageResult = 2;
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK BrowserPageProc(HWND page, UINT message, WPARAM w, LPARAM l) {
  return DirectoryPageProc(page, message, w, l);
}
