#include "common/setup_file.h"
#include "common/results.h"
#include "common/setup_state.h"

// TRUE when the code page holds every character of the path.
static BOOL NarrowExactly(const WCHAR* wide, char* out) {
  BOOL lossy = FALSE;
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, PATH_SIZE, nullptr, &lossy) && !lossy;
}

static void NarrowPath(const WCHAR* wide, char* out) {
  if (NarrowExactly(wide, out)) return;
  // The short name is made of the code page's characters where the volume
  // keeps short names at all.
  WCHAR shortPath[MAX_PATH];
  DWORD n = GetShortPathNameW(wide, shortPath, MAX_PATH);
  if (n && n < MAX_PATH && NarrowExactly(shortPath, out)) return;
  // Only for messages then: the file is never opened by this name.
  if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, out, PATH_SIZE, nullptr, nullptr)) out[0] = 0;
  out[PATH_SIZE - 1] = 0;
}

int OpenSetupFile() {
  CloseSetupFile();
  WCHAR wide[MAX_PATH];
  DWORD n = GetModuleFileNameW(State.Instance, wide, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    GetModuleFileNameA(State.Instance, State.ModulePath, PATH_SIZE);
    State.ModulePath[PATH_SIZE - 1] = 0;
    lstrcpyA(State.ErrorPath, State.ModulePath);
    return ERR_READ;
  }
  NarrowPath(wide, State.ModulePath);
  lstrcpyA(State.ErrorPath, State.ModulePath);
  // Read sharing only: the file cannot be changed, renamed or replaced while
  // this run uses it.
  HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ERR_READ;
  State.SetupFileHandle = (HFILE)(INT_PTR)file;
  return RESULT_OK;
}

void CloseSetupFile() {
  if (State.SetupFileHandle == HFILE_ERROR) return;
  CloseHandle((HANDLE)(INT_PTR)State.SetupFileHandle);
  State.SetupFileHandle = HFILE_ERROR;
}
