// npkdr32.dll, the browser plug-in. Browsers find it by its "np" prefix in
// their Plugins directory and call the three NP_ entry points; the MIME type
// that it serves is declared in its version resource. The playback itself
// lives in the shared runtime, which the plug-in binds late so that a
// browser without the runtime still loads (and declines) it cleanly.
#include "kdr.h"
#include "kdr_module.h"  // generated per module: name, version, table size

namespace {

// Error codes of the browser plug-in interface.
constexpr short kNoError = 0;
constexpr short kInvalidFunctionTable = 3;
constexpr short kModuleLoadFailed = 4;

// The runtime must be at least 2.1: older ones lack KdrAlloc.
constexpr DWORD kMinimumRuntime = 0x00020001;

HMODULE g_runtime;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

KDR_EXPORT short WINAPI NP_GetEntryPoints(void* plugin_functions) {
  return plugin_functions ? kNoError : kInvalidFunctionTable;
}

KDR_EXPORT short WINAPI NP_Initialize(void* browser_functions) {
  if (!browser_functions) return kInvalidFunctionTable;
  if (!g_runtime) g_runtime = LoadLibraryA("kdrs32.dll");
  if (!g_runtime) return kModuleLoadFailed;
  typedef DWORD(WINAPI * VersionFn)();
  VersionFn version = reinterpret_cast<VersionFn>(GetProcAddress(g_runtime, "KdrRuntimeVersion"));
  if (!version || version() < kMinimumRuntime) {
    FreeLibrary(g_runtime);
    g_runtime = nullptr;
    return kModuleLoadFailed;
  }
  return kNoError;
}

KDR_EXPORT short WINAPI NP_Shutdown() {
  if (g_runtime) FreeLibrary(g_runtime);
  g_runtime = nullptr;
  return kNoError;
}
