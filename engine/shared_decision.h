// What the shared-component placement does with one component, from what the
// file-placement service and the version comparison report.
#pragma once
#include "common/platform.h"

enum SharedOutcome { SHARED_WRITE, SHARED_KEEP, SHARED_ASK_IN_USE };

enum { VERSION_PRESENT_NEWER = 0, VERSION_SAME = 1, VERSION_WRITE = 2 };

// hasCurrentCopy: the service found a copy; comparison: CompareFileVersion's
// result for that copy (ignored without one); findResult: the service's result bits.
SharedOutcome DecideSharedComponent(BOOL hasCurrentCopy, int comparison, DWORD findResult);
