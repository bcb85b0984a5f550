// The seams of the Win32 unit tests: product code calls these instead of the
// platform, and a test's script answers.
#include "common/test_seams.h"
#undef MessageBoxA
#undef SystemVerFindFileA
#undef GetShortPathNameW
#undef CreateDirectoryA
#undef RegSetValueExA
#include "common/version_api.h"

// A test puts a function into one of these pointers, and the wrapper of that call hands it the
// arguments as they came and returns its answer. While a pointer is null, the wrapper passes the
// call on to the platform; only the message box has no such way through and shows nothing. The
// pointers are shared by the whole test program, so a script stays in force until its pointer is
// set back to null.
MessageBoxSeam g_messageBoxSeam = nullptr;
VerFindFileSeam g_verFindFileSeam = nullptr;
ShortPathSeam g_shortPathSeam = nullptr;
CreateDirectorySeam g_createDirectorySeam = nullptr;
RegSetValueSeam g_regSetValueSeam = nullptr;
LedgerSeam g_ledgerSeam = nullptr;

int SeamMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (g_messageBoxSeam) return g_messageBoxSeam(owner, text, caption, type);
  return 0;  // no script: the box "cannot be shown"
}

DWORD WINAPI SeamVerFindFileA(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir, LPSTR currentDir,
                              PUINT currentLength, LPSTR destinationDir, PUINT destinationLength) {
  if (g_verFindFileSeam)
    return g_verFindFileSeam(flags, fileName, windowsDir, appDir, currentDir, currentLength, destinationDir,
                             destinationLength);
  return SystemVerFindFileA(flags, fileName, windowsDir, appDir, currentDir, currentLength, destinationDir,
                            destinationLength);
}

DWORD WINAPI SeamGetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
  if (g_shortPathSeam) return g_shortPathSeam(longPath, shortPath, size);
  // The #undef at the top makes this name mean the platform's function; a macro leading back to
  // the seam would make the call recurse without end.
  return GetShortPathNameW(longPath, shortPath, size);
}

BOOL WINAPI SeamCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  if (g_createDirectorySeam) return g_createDirectorySeam(path, attributes);
  return CreateDirectoryA(path, attributes);
}

LONG WINAPI SeamRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (g_regSetValueSeam) return g_regSetValueSeam(key, name, reserved, type, data, size);
  return RegSetValueExA(key, name, reserved, type, data, size);
}
