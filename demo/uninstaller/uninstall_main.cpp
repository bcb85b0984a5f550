#include "uninstall.h"
#include "archive/directory.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/safe_dll.h"
#include "common/setup_state.h"
#include "common/messages.h"

enum { EXIT_REMOVED = 0, EXIT_NO_RECORD = 1, EXIT_DECLINED = 2, EXIT_PARTLY = 3 };

// The directory the setup program appended to this file, checked like the
// setup program checks its own; null when there is none or it is unusable.
static BYTE* LoadOwnDirectory(HGLOBAL* block) {
  DWORD offset = HeaderDirectoryOffset(), size = HeaderDirectorySize();
  if (offset == 0 || size == 0) return nullptr;  // the payload's own copy: never completed
  HFILE file = _lopen(State.ModulePath, OF_READ);
  if (file == HFILE_ERROR) return nullptr;
  BYTE* directory = nullptr;
  LONG length = _llseek(file, 0, FILE_END);
  if (length != HFILE_ERROR && (DWORD)length >= offset && (DWORD)length - offset == size &&
      _llseek(file, (LONG)offset, FILE_BEGIN) == (LONG)offset) {
    directory = (BYTE*)AllocGlobalBlock(block, size);
    if (directory && (_hread(file, directory, (long)size) != (long)size ||
                      !CheckArchiveDirectory(directory, size, HeaderEntryCount()))) {
      FreeGlobalBlock(block);
      directory = nullptr;
    }
  }
  _lclose(file);
  return directory;
}

static int Uninstall(HINSTANCE instance) {
  State.Instance = instance;
  if (!CreatePathBuffers()) return EXIT_NO_RECORD;
  LoadStringA(instance, IDS_CAPTION, State.AppCaption, sizeof State.AppCaption - 1);
  LoadStringA(instance, IDS_PRODUCT, State.ProductName, sizeof State.ProductName - 1);
  GetModuleFileNameA(instance, State.ModulePath, PATH_SIZE);

  HGLOBAL block = nullptr;
  BYTE* directory = LoadOwnDirectory(&block);
  if (!directory) {
    ShowMessage(nullptr, IDS_NO_RECORD, MB_ICONHAND | MB_OK);
    FreePathBuffers();
    return EXIT_NO_RECORD;
  }
  if (ShowMessageText(nullptr, IDS_CONFIRM, State.ProductName, MB_ICONQUESTION | MB_YESNO) != IDYES) {
    FreeGlobalBlock(&block);
    FreePathBuffers();
    return EXIT_DECLINED;
  }

  // The install directory is the one this program stands in.
  lstrcpyA(State.InstallDir, State.ModulePath);
  char* ownName = State.InstallDir;
  for (char* p = State.InstallDir; *p; ++p)
    if (*p == '\\') ownName = p + 1;
  lstrcpyA(State.TargetPath, ownName);
  *ownName = 0;

  InUseList inUse = {};
  RemoveInstalledFiles(directory, HeaderEntryCount(), State.InstallDir, State.TargetPath, &inUse);
  RemoveShellItems();
  RemoveRegistryEntries();
  FreeGlobalBlock(&block);

  int code = EXIT_REMOVED;
  if (inUse.Count) {
    ShowMessageText(nullptr, IDS_IN_USE, inUse.Text, MB_ICONEXCLAMATION | MB_OK);
    code = EXIT_PARTLY;
  } else {
    ShowMessageText(nullptr, IDS_REMOVED, State.ProductName, MB_ICONASTERISK | MB_OK);
  }
  ScheduleSelfRemoval(State.ModulePath);
  FreePathBuffers();
  return code;
}

// "/s": no window, only the exit code says whether this copy carries a
// usable record (0), none (1) or a damaged one (2).
static int CheckRecord(HINSTANCE instance) {
  if (!CreatePathBuffers()) return EXIT_NO_RECORD;
  GetModuleFileNameA(instance, State.ModulePath, PATH_SIZE);
  HGLOBAL block = nullptr;
  int code = LoadOwnDirectory(&block) ? EXIT_REMOVED : HeaderDirectoryOffset() == 0 ? EXIT_NO_RECORD : EXIT_DECLINED;
  FreeGlobalBlock(&block);
  FreePathBuffers();
  return code;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  RestrictDllSearch();
  if (commandLine && lstrcmpA(commandLine, "/s") == 0) return CheckRecord(instance);
  if (commandLine && commandLine[0] == '/' && commandLine[1] == 'r') return FinishSelfRemoval(commandLine);
  return Uninstall(instance);
}
