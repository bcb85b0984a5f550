// The installation log. Each line is formatted in ANSI, converted to UTF-8
// and handed to the system in one write to a handle opened for appending
// only: nothing waits in a buffer of ours when the process is killed, and a
// second run that logs into the same file adds its lines behind ours.
#include "common/install_log.h"
#include <stdarg.h>
#include "common/memory.h"

namespace {

HANDLE LogFile = INVALID_HANDLE_VALUE;
DWORD LogStart;

// wvsprintfA writes at most 1024 characters; the time in front takes at
// most 16 (4294967.295 and a space). The size is even, so that the UTF-16
// text behind the ANSI text is aligned.
enum { ANSI_SIZE = 1024 + 16 + 2, WIDE_SIZE = ANSI_SIZE, UTF8_SIZE = 3 * ANSI_SIZE + 2 };

}  // namespace

BOOL OpenInstallLog(const char* path) {
  LogStart = GetTickCount();
  LogFile = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return LogFile != INVALID_HANDLE_VALUE;
}

void LogLine(const char* format, ...) {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  // One block: the ANSI line, its UTF-16 form, its UTF-8 form.
  char* ansi = AllocScratch(ANSI_SIZE + 2 * WIDE_SIZE + UTF8_SIZE);
  if (!ansi) return;
  WCHAR* wide = (WCHAR*)(ansi + ANSI_SIZE);
  char* utf8 = ansi + ANSI_SIZE + 2 * WIDE_SIZE;
  DWORD elapsed = GetTickCount() - LogStart;
  int length = wsprintfA(ansi, "%lu.%03lu ", elapsed / 1000, elapsed % 1000);
  va_list arguments;
  va_start(arguments, format);
  wvsprintfA(ansi + length, format, arguments);
  va_end(arguments);
  // Counted again: what wvsprintfA returns for a text it had to cut differs
  // between systems.
  length = lstrlenA(ansi);
  // A message's own line breaks (and any other control character) would
  // split its event or garble the line.
  for (int i = 0; i < length; ++i)
    if ((BYTE)ansi[i] < ' ') ansi[i] = ' ';
  int units = MultiByteToWideChar(CP_ACP, 0, ansi, length, wide, WIDE_SIZE);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, UTF8_SIZE - 2, nullptr, nullptr);
  utf8[bytes++] = '\r';
  utf8[bytes++] = '\n';
  DWORD written;
  WriteFile(LogFile, utf8, (DWORD)bytes, &written, nullptr);
  FreeScratch(ansi);
}

void CloseInstallLog() {
  if (LogFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(LogFile);
  LogFile = INVALID_HANDLE_VALUE;
}
