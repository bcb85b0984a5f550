// The installation log (/LOG=PATH): one UTF-8 line per event, appended and
// flushed at once, so a killed run still leaves what it did. Every call is a
// no-op while no log is open, so callers log unconditionally.
#pragma once
#include "common/platform.h"

// Opens (appending) the log; FALSE when the file cannot be opened.
BOOL OpenInstallLog(const char* path);
// Formats with wsprintfA's conversions (ANSI text) and writes one line.
void LogLine(const char* format, ...);
void CloseInstallLog();
