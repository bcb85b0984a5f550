/*
 * Binds four version functions at run time and builds two services on them: reading a file's fixed
 * version, and forwarding a file search to the system. Both go through BindLibrary first, which
 * fills the shared static table on the first call and afterwards only reports whether it is
 * complete.
 */
#include "common/version_api.h"
#include "common/memory.h"

#ifdef SETUP_TEST_SEAMS
#undef SystemVerFindFileA
#endif

typedef DWORD(WINAPI* SizeProc)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* InfoProc)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* QueryProc)(LPCVOID, LPCSTR, LPVOID*, PUINT);
typedef DWORD(WINAPI* FindProc)(DWORD, LPSTR, LPSTR, LPSTR, LPSTR, PUINT, LPSTR, PUINT);

static struct {
  BOOL Tried;
  SizeProc Size;
  InfoProc Info;
  QueryProc Query;
  FindProc Find;
} Library;

// Loaded once by its full path, never by a bare name that the loader would
// look for beside the program; the library stays loaded until the exit.
static BOOL BindLibrary() {
  if (!Library.Tried) {
    // Set before the attempt, so a failure is final too: later calls skip the load and find the
    // pointers still null.
    Library.Tried = TRUE;
    char path[MAX_PATH];
    static const char name[] = "\\version.dll";
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // A too small buffer makes the returned length exceed MAX_PATH, so this catches that as well.
    // sizeof name is 13 with its terminator, so a directory of up to 247 characters fits.
    if (length == 0 || length + sizeof name > MAX_PATH) return FALSE;
    lstrcpyA(path + length, name);
    HMODULE module = LoadLibraryA(path);
    if (!module) return FALSE;
    Library.Size = (SizeProc)(void*)GetProcAddress(module, "GetFileVersionInfoSizeA");
    Library.Info = (InfoProc)(void*)GetProcAddress(module, "GetFileVersionInfoA");
    Library.Query = (QueryProc)(void*)GetProcAddress(module, "VerQueryValueA");
    Library.Find = (FindProc)(void*)GetProcAddress(module, "VerFindFileA");
  }
  // One missing export fails both callers, even the one that doesn't use it.
  return Library.Size && Library.Info && Library.Query && Library.Find;
}

BOOL ReadFileVersion(const char* path, DWORD* versionMS, DWORD* versionLS) {
  *versionMS = *versionLS = 0;
  if (!BindLibrary()) return FALSE;
  DWORD handle = 0;
  DWORD size = Library.Size(path, &handle);
  if (!size) return FALSE;
  HGLOBAL block = nullptr;
  void* data = AllocGlobalBlock(&block, size);
  if (!data) return FALSE;
  BOOL found = FALSE;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // fixed points into data, so the numbers must be copied out before the block is freed.
  if (Library.Info(path, handle, size, data) && Library.Query(data, "\\", (void**)&fixed, &length) && fixed &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    *versionMS = fixed->dwFileVersionMS;
    *versionLS = fixed->dwFileVersionLS;
    found = TRUE;
  }
  FreeGlobalBlock(&block);
  return found;
}

DWORD WINAPI SystemVerFindFileA(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir, LPSTR currentDir,
                                PUINT currentLength, LPSTR destinationDir, PUINT destinationLength) {
  if (!BindLibrary()) {
    // The lengths hold the buffer sizes on entry; with a size of zero there is no room even for
    // the terminator.
    if (*currentLength) currentDir[0] = 0;
    if (*destinationLength) destinationDir[0] = 0;
    return VFF_BUFFTOOSMALL;
  }
  return Library.Find(flags, fileName, windowsDir, appDir, currentDir, currentLength, destinationDir,
                      destinationLength);
}
