// Host stand-in for the Win32 calls that the archive and common code make.
// Only what that code uses is declared here, with the behaviour the product
// relies on; see host/win32.cpp. Paths may use backslashes: they are turned
// into slashes before they reach the host file system.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef size_t SIZE_T;
typedef int HFILE;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HBRUSH;
typedef HANDLE HFONT;
typedef uint16_t WCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
struct POINT { LONG x, y; };

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define HFILE_ERROR ((HFILE)-1)
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define MB_OK 0x00
#define MB_OKCANCEL 0x01
#define MB_ABORTRETRYIGNORE 0x02
#define MB_YESNOCANCEL 0x03
#define MB_YESNO 0x04
#define MB_RETRYCANCEL 0x05
#define MB_ICONHAND 0x10
#define MB_ICONSTOP 0x10
#define MB_ICONERROR 0x10
#define MB_ICONQUESTION 0x20
#define MB_ICONEXCLAMATION 0x30
#define MB_ICONWARNING 0x30
#define MB_ICONASTERISK 0x40
#define MB_ICONINFORMATION 0x40

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCONTINUE 11

#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5

// File handles. _lread/_lwrite return HFILE_ERROR as an unsigned value on failure.
HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attributes);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
long _hread(HFILE file, LPVOID buffer, long count);
long _hwrite(HFILE file, LPCSTR buffer, long count);
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);

BOOL DeleteFileA(LPCSTR path);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
#define MOVEFILE_REPLACE_EXISTING 0x1
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x4
// With MOVEFILE_DELAY_UNTIL_REBOOT the rename is only recorded (see
// hostfaults::PendingRenames).
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
int _mkdir(const char* path);
DWORD GetLastError();
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Memory. Movable blocks really move on every reallocation, so that code which
// keeps a stale address is caught by the sanitizers.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
SIZE_T GlobalSize(HGLOBAL block);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL block);

// Handle-based files, as far as the installation log uses them: appending
// only, through a handle that CreateFileA gives.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define FILE_APPEND_DATA 0x0004
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400
// The handle then belongs to a symbolic link itself, which only
// GetFileInformationByHandle can be asked about (it reports a reparse point).
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
};
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
DWORD GetCurrentProcessId();
void SetLastError(DWORD error);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD attributes,
                   HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, DWORD* written, void* overlapped);
BOOL CloseHandle(HANDLE handle);
// Milliseconds of a monotonic clock.
DWORD GetTickCount();

// Code pages: the host's ANSI code page is Latin-1, and UTF-16 stays in the
// Basic Multilingual Plane.
#define CP_ACP 0
#define CP_UTF8 65001
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, WCHAR* out, int outLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, LPSTR out, int outLength,
                        LPCSTR defaultChar, BOOL* usedDefault);

// Strings and user interface.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int limit);
int wsprintfA(LPSTR out, LPCSTR format, ...);
int wvsprintfA(LPSTR out, LPCSTR format, va_list arguments);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int lstrlenA(LPCSTR s);
LPSTR lstrcpyA(LPSTR to, LPCSTR from);
LPSTR lstrcpynA(LPSTR to, LPCSTR from, int limit);
LPSTR lstrcatA(LPSTR to, LPCSTR from);
int lstrcmpiA(LPCSTR a, LPCSTR b);
