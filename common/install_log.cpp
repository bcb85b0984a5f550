// The installation log. Each line is converted to UTF-8 and handed to the
// system in one write to a handle opened for appending only: nothing waits in
// a buffer of ours when the process is killed, and the lines of two runs that
// log into the same file never interleave inside a line.
#include "common/install_log.h"
#include <stdarg.h>
#include "common/memory.h"
#include "common/packed_resources.h"

#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395
#endif

namespace {

HANDLE LogFile = INVALID_HANDLE_VALUE;
DWORD LogStart;

// wvsprintfA writes at most 1024 characters. The size is even, so that the
// UTF-16 text behind the ANSI text is aligned.
enum { ANSI_SIZE = 1024 + 2, WIDE_SIZE = ANSI_SIZE };
// The process id and the time in front take at most 30 bytes
// ("[4294967295] 4294967.295 "), a UTF-16 unit at most 3 bytes.
enum { PREFIX_SIZE = 32, UTF8_SIZE = PREFIX_SIZE + 3 * WIDE_SIZE + 2 };

}  // namespace

BOOL OpenInstallLog(const char* path) {
  LogStart = GetTickCount();
  // The name itself is opened, not what a link there points to, and judged
  // on the handle: a separate look at the name could be raced.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) {
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return FALSE;
  }
  if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    SetLastError(ERROR_REPARSE_POINT_ENCOUNTERED);
    return FALSE;
  }
  LogFile = file;
  return TRUE;
}

#ifdef SETUP_KILL_SEAM
// Test builds of the setup program only (never the product): ends the
// process the way a kill would, right after the log line that
// SETUP_KILL_AFTER names as "L12" (the twelfth line of this run).
static void KillAfterLine() {
  static int lines;
  char wanted[16];
  DWORD length = GetEnvironmentVariableA("SETUP_KILL_AFTER", wanted, sizeof wanted);
  if (length < 2 || length >= sizeof wanted || wanted[0] != 'L') return;
  int n = 0;
  for (const char* p = wanted + 1; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  if (++lines == n) TerminateProcess(GetCurrentProcess(), 9);
}
#endif

void LogWideLine(const WCHAR* text, int units) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  char* utf8 = AllocScratch(UTF8_SIZE);
  if (!utf8) return;
  if (units > WIDE_SIZE) units = WIDE_SIZE;
  DWORD elapsed = GetTickCount() - LogStart;
  int bytes = wsprintfA(utf8, "[%lu] %lu.%03lu ", GetCurrentProcessId(), elapsed / 1000, elapsed % 1000);
  bytes += WideCharToMultiByte(CP_UTF8, 0, text, units, utf8 + bytes, UTF8_SIZE - 2 - bytes, nullptr, nullptr);
  // A message's own line breaks (and any other control character) would
  // split its event or garble the line.
  for (int i = 0; i < bytes; ++i)
    if ((BYTE)utf8[i] < ' ') utf8[i] = ' ';
  utf8[bytes++] = '\r';
  utf8[bytes++] = '\n';
  DWORD written;
  WriteFile(LogFile, utf8, (DWORD)bytes, &written, nullptr);
  FreeScratch(utf8);
#ifdef SETUP_KILL_SEAM
  KillAfterLine();
#endif
}

// format, or when it is null the string table's text formatId.
static void WriteFormatted(const char* format, UINT formatId, va_list arguments) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  // One block: the ANSI line and its UTF-16 form.
  char* ansi = AllocScratch(ANSI_SIZE + 2 * WIDE_SIZE);
  if (!ansi) return;
  WCHAR* wide = (WCHAR*)(ansi + ANSI_SIZE);
  // The UTF-16 part is free until the line has been formatted.
  if (!format) {
    LoadText(formatId, (char*)wide, 2 * WIDE_SIZE);
    format = (const char*)wide;
  }
  wvsprintfA(ansi, format, arguments);
  // Counted again: what wvsprintfA returns for a text it had to cut differs
  // between systems.
  int length = lstrlenA(ansi);
  LogWideLine(wide, MultiByteToWideChar(CP_ACP, 0, ansi, length, wide, WIDE_SIZE));
  FreeScratch(ansi);
}

void LogLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteFormatted(format, 0, arguments);
  va_end(arguments);
}

void LogText(UINT formatId, ...) {
  va_list arguments;
  va_start(arguments, formatId);
  WriteFormatted(nullptr, formatId, arguments);
  va_end(arguments);
}

void CloseInstallLog() {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(LogFile);
  LogFile = INVALID_HANDLE_VALUE;
}
