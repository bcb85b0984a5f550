/*
 * Wraps the global heap so that a block stays locked from allocation until it is freed, with the
 * caller holding handle and address as a pair. A file is read into such a block, which the caller
 * then gives back through FreeGlobalBlock. Scratch buffers come from the local heap instead.
 */
#include "common/memory.h"
#include "common/results.h"

void* AllocGlobalBlock(HGLOBAL* handle, DWORD size) {
  *handle = nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  void* address = GlobalLock(block);
  if (!address) {
    GlobalFree(block);
    return nullptr;
  }
  *handle = block;
  return address;
}

void FreeGlobalBlock(HGLOBAL* handle) {
  if (!*handle) return;
  GlobalUnlock(*handle);
  GlobalFree(*handle);
  *handle = nullptr;
}

int ResizeGlobalBlock(HGLOBAL* handle, void** address, DWORD size) {
  if (!*handle) {
    *address = AllocGlobalBlock(handle, size);
    return *address ? RESULT_OK : ERR_NO_MEMORY;
  }
  // The lock is dropped first so that the block may move; an address taken before the call is
  // stale afterwards.
  GlobalUnlock(*handle);
  HGLOBAL moved = GlobalReAlloc(*handle, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
  int result = RESULT_OK;
  if (moved) *handle = moved;
  else result = ERR_NO_MEMORY;
  *address = GlobalLock(*handle);
  return result;
}

// Without LMEM_MOVEABLE the block is fixed, so the handle is the address itself.
char* AllocScratch(DWORD size) { return (char*)LocalAlloc(LMEM_ZEROINIT, size); }

void FreeScratch(void* buffer) {
  if (buffer) LocalFree((HLOCAL)buffer);
}

BYTE* ReadWholeFile(const char* path, HGLOBAL* block, DWORD* size) {
  *block = nullptr;
  *size = 0;
  HFILE file = _lopen(path, OF_READ);
  if (file == HFILE_ERROR) return nullptr;
  LONG length = _llseek(file, 0, FILE_END);
  BYTE* image = nullptr;
  if (length > 0 && _llseek(file, 0, FILE_BEGIN) == 0) {
    image = (BYTE*)AllocGlobalBlock(block, (DWORD)length);
    if (image && _hread(file, image, length) != length) {
      FreeGlobalBlock(block);
      image = nullptr;
    }
  }
  _lclose(file);
  *size = (DWORD)length;
  return image;
}
