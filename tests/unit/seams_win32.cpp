// The message-box seam of the Win32 unit tests: product code calls this
// instead of MessageBoxA, and a test's script answers.
#include "common/test_seams.h"
#undef MessageBoxA

MessageBoxSeam g_messageBoxSeam = nullptr;

int SeamMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (g_messageBoxSeam) return g_messageBoxSeam(owner, text, caption, type);
  return 0;  // no script: the box "cannot be shown"
}
