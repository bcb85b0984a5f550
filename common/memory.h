// Global memory blocks (movable, zero-initialised, locked while in use) and
// the per-call scratch buffers.
#pragma once
#include "common/platform.h"

// Allocates a block and locks it; stores the handle in *handle and returns the
// address, or returns null (and leaves *handle null) when either step fails.
void* AllocGlobalBlock(HGLOBAL* handle, DWORD size);
// Unlocks and frees the block when *handle is set, then clears *handle.
void FreeGlobalBlock(HGLOBAL* handle);
// Resizes the block (or allocates it when *handle is null), zero-filling any
// growth. *address is the locked address afterwards either way; on a failed
// reallocation the old block stays. Returns 0, or 37 when memory was short.
int ResizeGlobalBlock(HGLOBAL* handle, void** address, DWORD size);

// Reads a whole file into a new global block: its address, with the handle in
// *block and the length in *size, or null (and no block) when the file cannot
// be opened or read in full.
BYTE* ReadWholeFile(const char* path, HGLOBAL* block, DWORD* size);

// Zero-filled scratch buffers for one call.
char* AllocScratch(DWORD size);
void FreeScratch(void* buffer);
