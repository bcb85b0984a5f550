// One of the runtime's loadable components (codecs, renderers, helpers).
// They share this entry code; what sets them apart here is their name,
// version and data, which come from the build.
#include "kdr.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

// The runtime asks before it unloads an idle component.
KDR_EXPORT BOOL WINAPI KdrCanUnloadNow() { return TRUE; }
