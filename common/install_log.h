// The installation log (/LOG=PATH) of the setup program and the uninstaller:
// one UTF-8 line per event, each with the process id and the time since the
// log was opened, written at once, so a killed run still leaves what it did
// and two runs can share one file. Every call is a no-op while no log is
// open, so callers log unconditionally.
#pragma once
#include "common/platform.h"

// Opens the log for appending, shared for reading and writing. FALSE (with
// the system's error code) when the file cannot be opened, or when the name
// is a link or a folder: an elevated run never writes where a link that
// someone planted at the name points.
BOOL OpenInstallLog(const char* path);
// Formats with wsprintfA's conversions (ANSI text) and writes one line.
void LogLine(const char* format, ...);
// The same with the format from the program's string table (LoadText): the
// setup program carries such texts packed. Only for code that runs in the
// setup program alone; the uninstaller's string table holds none of them.
void LogText(UINT formatId, ...);
// One line of UTF-16 text (units long): names that the ANSI code page
// cannot represent reach the log as they are.
void LogWideLine(const WCHAR* text, int units);
void CloseInstallLog();
