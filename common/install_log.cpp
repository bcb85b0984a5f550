// Placeholder until the log is built: no log is ever open.
#include "common/install_log.h"

BOOL OpenInstallLog(const char*) { return FALSE; }
void LogLine(const char*, ...) {}
void CloseInstallLog() {}
