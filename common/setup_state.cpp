#include "common/setup_state.h"
#include "common/memory.h"

SetupState State;

static char** PathMembers[] = {
  &State.InstallDir, &State.ModulePath, &State.TargetPath, &State.ErrorPath, &State.NavigatorExe,
  &State.NavigatorDir, &State.ExplorerExe, &State.ExplorerDir, &State.ReadmeName,
};

// Path pointers become null without being freed, so existing buffers need FreePathBuffers first.
void ResetSetupState() {
  SetupState fresh = {};
  // Zero does not mean closed here: CloseSetupFile tests for HFILE_ERROR.
  fresh.SetupFileHandle = HFILE_ERROR;
  lstrcpyA(fresh.UninstallKeyName, "Uninstall\\");
  State = fresh;
}

BOOL CreatePathBuffers() {
  for (char** member : PathMembers) {
    *member = AllocScratch(PATH_SIZE);
    if (!*member) {
      FreePathBuffers();
      return FALSE;
    }
  }
  return TRUE;
}

void FreePathBuffers() {
  for (char** member : PathMembers) {
    FreeScratch(*member);
    *member = nullptr;
  }
}
