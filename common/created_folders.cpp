/*
 * Appends folder paths to one growing global block, which callers read in creation order until it
 * is freed.
 */
#include "common/created_folders.h"
#include "common/memory.h"

namespace {
HGLOBAL FoldersBlock;
char* Folders;
DWORD FoldersSize, FoldersCapacity;
}  // namespace

BOOL NoteCreatedFolder(const char* path) {
  int length = lstrlenA(path);
  // "C:\A\" shrinks from 5 to 4 characters, while the root "C:\" keeps its backslash.
  if (length > 3 && path[length - 1] == '\\') --length;
  if (length == 0) return TRUE;
  DWORD need = FoldersSize + (DWORD)length + 1;
  if (need > FoldersCapacity) {
    void* address = Folders;
    if (ResizeGlobalBlock(&FoldersBlock, &address, need + 512) != 0) return TRUE;
    Folders = (char*)address;
    FoldersCapacity = need + 512;
  }
  // The count includes the terminator, so a dropped backslash is not copied.
  lstrcpynA(Folders + FoldersSize, path, length + 1);
  FoldersSize = need;
  return TRUE;
}

// A later note may move the block, so fetch the pointer again.
const char* CreatedFolders(DWORD* size) {
  *size = FoldersSize;
  return Folders;
}

void ForgetCreatedFolders() {
  FreeGlobalBlock(&FoldersBlock);
  Folders = nullptr;
  FoldersSize = FoldersCapacity = 0;
}
