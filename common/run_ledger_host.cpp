// The run's ledger for the host build of the core: the packer, the
// benchmarks and the unit tests extract outside any installation, so no
// change is recorded and each is allowed unless a test answers otherwise.
#include "common/run_ledger.h"
#include "host/faults.h"

LedgerSeam g_ledgerSeam = nullptr;

BOOL LedgerChange(int change, const char* path) { return g_ledgerSeam ? g_ledgerSeam(change, path) : TRUE; }
