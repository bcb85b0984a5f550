// Seams for the Win32 unit tests only (SETUP_TEST_SEAMS). A seam replaces one
// platform call whose real behaviour a test cannot drive from inside its own
// process; the product build never sees this header.
#pragma once
#include <windows.h>

typedef int (*MessageBoxSeam)(HWND owner, const char* text, const char* caption, UINT type);
extern MessageBoxSeam g_messageBoxSeam;
int SeamMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBoxA SeamMessageBoxA

// Wine's file-placement service never reports a file in use, so the tests
// answer for it. Null: the system library's VerFindFileA.
typedef DWORD (*VerFindFileSeam)(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir, LPSTR currentDir,
                                 PUINT currentLength, LPSTR destinationDir, PUINT destinationLength);
extern VerFindFileSeam g_verFindFileSeam;
DWORD WINAPI SeamVerFindFileA(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir, LPSTR currentDir,
                              PUINT currentLength, LPSTR destinationDir, PUINT destinationLength);
#define SystemVerFindFileA SeamVerFindFileA

// Volumes can have short names switched off, Wine always makes them. Null:
// the real GetShortPathNameW.
typedef DWORD (*ShortPathSeam)(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
extern ShortPathSeam g_shortPathSeam;
DWORD WINAPI SeamGetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
#define GetShortPathNameW SeamGetShortPathNameW

// Wine keeps no security descriptor, so the one that the data folder is made
// with is looked at as handed over. Null: the real CreateDirectoryA.
typedef BOOL (*CreateDirectorySeam)(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
extern CreateDirectorySeam g_createDirectorySeam;
BOOL WINAPI SeamCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
#define CreateDirectoryA SeamCreateDirectoryA
// Wine lets an administrator write every key, so the tests fail a value by
// its name. Null: the real RegSetValueExA.
typedef LONG (*RegSetValueSeam)(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
extern RegSetValueSeam g_regSetValueSeam;
LONG WINAPI SeamRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
#define RegSetValueExA SeamRegSetValueExA
// The extraction tests answer for the run's ledger (common/run_ledger.h) as
// the placement's would. Null: the engine's ledger.
typedef BOOL (*LedgerSeam)(int change, const char* path);
extern LedgerSeam g_ledgerSeam;
