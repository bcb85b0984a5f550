#include "common/safe_dll.h"
#include "common/platform.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

typedef BOOL(WINAPI* SetDefaultDirectoriesProc)(DWORD);

void RestrictDllSearch() {
  // Looked up rather than imported: older systems lack it, and the image
  // would not load there at all.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SetDefaultDirectoriesProc restrict =
      kernel ? (SetDefaultDirectoriesProc)(void*)GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  if (restrict && restrict(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryA("");
}
