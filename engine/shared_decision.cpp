#include "engine/shared_decision.h"

static const DWORD kFileInUse = 0x0002;  // VFF_FILEINUSE

SharedOutcome DecideSharedComponent(BOOL hasCurrentCopy, int comparison, DWORD findResult) {
  int decision = VERSION_SAME;  // write
  if (hasCurrentCopy) {
    decision = comparison;
    if (decision == VERSION_SAME && (findResult & kFileInUse)) decision = VERSION_PRESENT_NEWER;
  }
  if (decision == VERSION_PRESENT_NEWER) return SHARED_KEEP;
  // Only a copy in use in the recommended destination itself blocks the write;
  // one in use elsewhere (VFF_CURNEDEST too) is left to its program.
  if (findResult == kFileInUse) return SHARED_ASK_IN_USE;
  return SHARED_WRITE;
}
