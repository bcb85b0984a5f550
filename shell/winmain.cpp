// Entry procedure of setup.exe. For now it loads and checks the payload
// directory of its own file and says when the file is damaged.
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "shell/messages.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  State.Instance = instance;
  if (!CreatePathBuffers()) return -1;
  LoadStringA(instance, 96, State.AppCaption, 79);
  GetModuleFileNameA(instance, State.ModulePath, PATH_SIZE);
  lstrcpyA(State.ErrorPath, State.ModulePath);
  int result = LoadArchiveDirectory();
  if (result != RESULT_OK) {
    ShowMessageText(nullptr, ERR_DAMAGED, State.ErrorPath, MB_ICONHAND);
    FreePathBuffers();
    return -1;
  }
  FreeGlobalBlock(&State.ArchiveBlock);
  FreePathBuffers();
  return 0;
}
