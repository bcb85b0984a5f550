// The uninstaller makes no installation: the data folder that it may make
// for its removal copy goes into no record, and nothing else reports here.
#include "common/run_ledger.h"

BOOL LedgerChange(int change, const char* path) { return TRUE; }
