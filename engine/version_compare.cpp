// The version test shared by both placement steps.
#include "archive/directory.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/paths.h"
#include "engine/placement.h"
#include "engine/shared_decision.h"

int CompareFileVersion(const char* directory, const char* name, const BYTE* record) {
  // A path that does not fit names no file that could be compared; the
  // extraction refuses it.
  if (!JoinPath(State.TargetPath, directory, name)) return VERSION_WRITE;
  if (!(RecordFlags(record) & RF_VERSIONED)) return VERSION_WRITE;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(State.TargetPath, &handle);
  if (size == 0) return VERSION_WRITE;
  HGLOBAL block = nullptr;
  void* info = AllocGlobalBlock(&block, size);
  if (!info) return VERSION_WRITE;
  int result = VERSION_WRITE;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (GetFileVersionInfoA(State.TargetPath, handle, size, info) &&
      VerQueryValueA(info, "\\", (void**)&fixed, &length) && fixed && length >= sizeof(VS_FIXEDFILEINFO)) {
    DWORD ms = RecordFileVersionMS(record), ls = RecordFileVersionLS(record);
    if (fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls) result = VERSION_SAME;
    else if (fixed->dwFileVersionMS > ms || (fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS > ls))
      result = VERSION_PRESENT_NEWER;
  }
  FreeGlobalBlock(&block);
  return result;
}
