// The version test shared by both placement steps.
#include "archive/directory.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "common/version_api.h"
#include "engine/placement.h"
#include "engine/shared_decision.h"

int CompareFileVersion(const char* directory, const char* name, const BYTE* record) {
  // A path that does not fit names no file that could be compared; the
  // extraction refuses it.
  if (!JoinPath(State.TargetPath, directory, name)) return VERSION_WRITE;
  if (!(RecordFlags(record) & RF_VERSIONED)) return VERSION_WRITE;
  DWORD versionMS, versionLS;
  if (!ReadFileVersion(State.TargetPath, &versionMS, &versionLS)) return VERSION_WRITE;
  DWORD ms = RecordFileVersionMS(record), ls = RecordFileVersionLS(record);
  if (versionMS == ms && versionLS == ls) return VERSION_SAME;
  if (versionMS > ms || (versionMS == ms && versionLS > ls)) return VERSION_PRESENT_NEWER;
  return VERSION_WRITE;
}
