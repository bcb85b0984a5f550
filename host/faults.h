// Fault injection and message-box scripting for host tests.
// Calls are counted from the last Reset(); "n" is 1-based.
#pragma once
#include "host/win32.h"

// The run's ledger of the host build (common/run_ledger_host.cpp): the host tools
// make no run to undo, so every change is allowed; a test answers in the
// placement's place through this, as the Win32 tests do through their seam.
typedef BOOL (*LedgerSeam)(int change, const char* path);
extern LedgerSeam g_ledgerSeam;

namespace hostfaults {

void Reset();

// The n-th read (_lread or _hread) fails with HFILE_ERROR, or returns at most maxBytes.
void FailRead(int n);
void ShortenRead(int n, unsigned maxBytes);
// The n-th write (_lwrite or _hwrite) fails, or writes at most maxBytes.
void FailWrite(int n);
void ShortenWrite(int n, unsigned maxBytes);
// The n-th allocation (GlobalAlloc, GlobalReAlloc or LocalAlloc) returns null.
void FailAlloc(int n);

int ReadCalls();
int WriteCalls();
int AllocCalls();
// Global blocks and local blocks not yet freed: tests check for leaks with these.
int LiveGlobalBlocks();
int LiveLocalBlocks();

// MessageBoxA hands every box to the responder, which returns the button.
// Without one, a box is printed on standard error and answered with the
// first button's cancel-like choice (IDCANCEL, IDABORT, IDNO or IDOK), as a
// non-interactive tool should.
typedef int (*Responder)(HWND owner, const char* text, const char* caption, UINT type);
void SetMessageBoxResponder(Responder responder);

// Renames recorded for the next restart, as "from|to" lines in order.
const char* PendingRenames();
// The n-th MoveFileExA without MOVEFILE_DELAY_UNTIL_REBOOT fails, as for a file in use.
void FailMove(int n);
// Every MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT fails, as when the
// restart's rename list cannot be written.
void FailSchedule(bool fail);

// The module file name that GetModuleFileNameA reports.
void SetModuleFileName(const char* path);

}  // namespace hostfaults
