// A stand-in application for the driver's own tests: an edit, a button that
// asks a question in a message box, a disabled button, a check box, and
// distinct exit codes. Every event is also written to standard output.
#include <windows.h>

#include <cstdio>

#include "probe.h"

namespace {

INT_PTR CALLBACK ProbeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      printf("probe: started\n");
      fflush(stdout);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_PROBE_ASK: {
          int answer = MessageBoxA(dialog, PROBE_QUESTION, PROBE_TITLE, MB_YESNO | MB_ICONQUESTION);
          const char* text = answer == IDYES ? "answer: yes" : answer == IDNO ? "answer: no" : "answer: none";
          SetDlgItemTextA(dialog, IDC_PROBE_STATUS, text);
          printf("probe: %s\n", text);
          fflush(stdout);
          return TRUE;
        }
        case IDC_PROBE_NEVER:
          EndDialog(dialog, PROBE_EXIT_NEVER);
          return TRUE;
        case IDOK: {
          char text[256] = "";
          GetDlgItemTextA(dialog, IDC_PROBE_EDIT, text, sizeof text);
          printf("probe: done with \"%s\"\n", text);
          fflush(stdout);
          EndDialog(dialog, PROBE_EXIT_DONE);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PROBE), nullptr, ProbeProc, 0));
}
