#include "common/run_start.h"
#include "common/paths.h"
#include "common/install_log.h"
#include "common/messages.h"
#include "common/packed_resources.h"
#include "common/run_mutex.h"
#include "common/setup_state.h"
#include "resources/string_ids.h"

namespace {

// "start: PATH, command line: LINE" from the wide forms: a folder name that
// the ANSI code page cannot represent reaches the UTF-8 log as it is.
void LogProgramStart() {
  static const char startText[] = "start: ", lineText[] = ", command line: ";
  enum { LINE_UNITS = 1024 };
  WCHAR* line = (WCHAR*)LocalAlloc(LMEM_FIXED, LINE_UNITS * sizeof(WCHAR));
  if (!line) return;
  int n = 0;
  for (const char* p = startText; *p;) line[n++] = (WCHAR)*p++;
  DWORD got = GetModuleFileNameW(nullptr, line + n, PATH_SIZE);
  if (got < PATH_SIZE) n += (int)got;
  for (const char* p = lineText; *p;) line[n++] = (WCHAR)*p++;
  // The log line is bounded; a longer command line is cut.
  for (const WCHAR* p = GetCommandLineW(); *p && n < LINE_UNITS; ++p) line[n++] = *p;
  LogWideLine(line, n);
  LocalFree(line);
}

// The usage text to the standard output that the caller handed on, else to
// the console of the parent (a command prompt), if either is there.
void WriteUsage(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  BOOL own = FALSE;
  if (!out || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) {
    out = INVALID_HANDLE_VALUE;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
      out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr);
      own = TRUE;
    }
  }
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(out, text, (DWORD)lstrlenA(text), &written, nullptr);
  WriteFile(out, "\r\n", 2, &written, nullptr);
  if (own) {
    CloseHandle(out);
    FreeConsole();
  }
}

// path and the system's error code, for the messages that name a file.
void Describe(char* text, const char* path, DWORD error) {
  CopyPath(text, path);
  wsprintfA(text + lstrlenA(text), " (system error %lu)", error);
}

}  // namespace

int StartRun(DWORD accepted, CommandLine* args) {
  int parsed = ParseCommandLine(GetCommandLineA(), accepted, args);
  State.Silent = args->Silent;
  // The log's name was checked on its own; it is opened even beside a
  // refused argument, so that the refusal is on it.
  DWORD logError = 0;
  if (args->Log[0] && !OpenInstallLog(args->Log)) logError = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
  LogProgramStart();
  if (parsed) {
    ShowMessage(nullptr, MSG_USAGE, MB_ICONHAND | MB_OK);
    return EXIT_USAGE;
  }
  char text[PATH_SIZE + 32];
  if (logError) {
    Describe(text, args->Log, logError);
    if (!State.Silent) ShowMessageText(nullptr, MSG_LOG_FAILED, text, MB_ICONHAND | MB_OK);
    return EXIT_FAILED;
  }
  if (args->Usage) {
    char* usage = text;
    // The usage text is longer than a path.
    HLOCAL block = LocalAlloc(LMEM_FIXED, 1024);
    if (block) usage = (char*)block;
    LoadText(MSG_USAGE, usage, block ? 1024 : (int)sizeof text);
    WriteUsage(usage);
    if (block) LocalFree(block);
    ShowMessage(nullptr, MSG_USAGE, MB_ICONASTERISK | MB_OK);
    return 0;
  }
  char folder[PATH_SIZE];
  folder[0] = 0;
  int lock = TakeRunLock(folder);
  if (lock == LOCK_TAKEN) return RUN_GO;
  if (lock == LOCK_BUSY) {
    LogLine("another run is in progress");
    return EXIT_BUSY;
  }
  if (lock == LOCK_UNSAFE) {
    ShowMessageText(nullptr, MSG_DATA_FOLDER_UNSAFE, folder, MB_ICONHAND | MB_OK);
  } else {
    Describe(text, folder, GetLastError());
    ShowMessageText(nullptr, MSG_DATA_FOLDER_FAILED, text, MB_ICONHAND | MB_OK);
  }
  return EXIT_FAILED;
}
