// kdrs32.dll, the shared runtime: one copy serves every program of the
// product line, which is why setup places it as a shared, versioned file.
// The runtime's own heap is the one service the other modules take from it.
#include "kdr.h"
#include "kdr_module.h"  // generated per module: name, version, table size

namespace {
HANDLE g_heap;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    g_heap = HeapCreate(0, 0x10000, 0);
    return g_heap != nullptr;
  }
  if (reason == DLL_PROCESS_DETACH && g_heap) HeapDestroy(g_heap);
  return TRUE;
}

// The runtime's version as one number (the version resource's
// dwFileVersionMS), for callers that refuse runtimes older than they need.
KDR_EXPORT DWORD WINAPI KdrRuntimeVersion() { return KDR_VERSION_MS; }

KDR_EXPORT void* WINAPI KdrAlloc(DWORD bytes) { return HeapAlloc(g_heap, HEAP_ZERO_MEMORY, bytes); }

KDR_EXPORT BOOL WINAPI KdrFree(void* block) { return block ? HeapFree(g_heap, 0, block) : TRUE; }
