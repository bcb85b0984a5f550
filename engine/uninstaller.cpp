// Completing the installed uninstaller: the setup program's header goes
// behind its locator marker and the directory of this installation, with the
// marks of what was written, is appended.
#include "archive/locator.h"
#include "common/memory.h"
#include "common/setup_state.h"
#include "common/paths.h"
#include "engine/payload_marker.h"
#include "engine/placement.h"
#include "engine/targets.h"
#include "common/file_names.h"
#include "resources/shell_ids.h"


static void CompleteUninstaller() {
  HFILE file = _lopen(State.TargetPath, OF_READ);
  if (file == HFILE_ERROR) return;
  LONG size = _llseek(file, 0, FILE_END);
  SetHeaderDirectoryOffset((DWORD)size);  // the appended directory starts where the image ends
  _llseek(file, 0, FILE_BEGIN);
  HGLOBAL block = nullptr;
  BYTE* image = size > 0 ? (BYTE*)AllocGlobalBlock(&block, (DWORD)size) : nullptr;
  if (!image) {
    _lclose(file);
    return;
  }
  // A short read would write back a damaged program: treat it like a missing marker.
  BOOL complete = _hread(file, image, size) == size;
  _lclose(file);
  BYTE* header = complete ? FindPayloadMarker(image, (DWORD)size) : nullptr;
  // A marker too near the end has no room for the header behind it inside
  // the image: it is no locator block, and writing it would run past the block.
  if (header && (DWORD)(header - image) + PAYLOAD_HEADER_SIZE > (DWORD)size) header = nullptr;
  if (header) {
    const BYTE* source = PayloadHeaderBytes();
    for (int i = 0; i < PAYLOAD_HEADER_SIZE; ++i) header[i] = source[i];
    HFILE out = PrepareTarget(State.TargetPath) ? _lcreat(State.TargetPath, 0) : HFILE_ERROR;
    if (out != HFILE_ERROR) {
      NoteTargetWritten(State.TargetPath);
      long directorySize = (long)HeaderDirectorySize();
      if (_hwrite(out, (LPCSTR)image, size) == size &&
          _hwrite(out, (LPCSTR)State.ArchiveDirectory, directorySize) == directorySize)
        State.UninstallerWritten = 1;
      _lclose(out);
    }
  }
  FreeGlobalBlock(&block);
}

int WriteUninstaller() {
  // An install directory too long for the name held no uninstaller either.
  BOOL named = JoinPath(State.TargetPath, State.InstallDir, UNINSTALLER_FILE);
  State.UninstallerWritten = 0;
  SetDlgItemTextA(State.ProgressWindow, IDC_PROGRESS_FILE, UNINSTALLER_FILE);
  if (named) CompleteUninstaller();
  if (named && !State.UninstallerWritten) DeleteFileA(State.TargetPath);
  return 0;
}
