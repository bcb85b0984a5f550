#include "archive/locator.h"
#include "common/bytes.h"

#ifndef _WIN32
// Tools only: a program image must hold the marker bytes exactly once, in
// PayloadLocator, or the packer could not tell where its header goes.
const BYTE PayloadMarker[PAYLOAD_MARKER_SIZE] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
#endif

// Writable, initialised and externally visible, so the compiler keeps it in
// .data as it stands and cannot fold the zeros of a payload-less stub into the
// code that reads it. "used" keeps it even if no reader is linked.
__attribute__((used)) BYTE PayloadLocator[LOCATOR_SIZE] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};

// Reads go through a volatile pointer for the same reason: the bytes come
// from the file, not from what the compiler saw.
static const BYTE* Locator() {
  const BYTE* volatile p = PayloadLocator;
  return p;
}

WORD HeaderEntryCount() { return ReadU16(Locator() + HDR_ENTRY_COUNT); }
DWORD HeaderDirectoryOffset() { return ReadU32(Locator() + HDR_DIRECTORY_OFFSET); }
DWORD HeaderDirectorySize() { return ReadU32(Locator() + HDR_DIRECTORY_SIZE); }
DWORD HeaderVersionMS() { return ReadU32(Locator() + HDR_VERSION_MS); }
DWORD HeaderVersionLS() { return ReadU32(Locator() + HDR_VERSION_LS); }
void SetHeaderDirectoryOffset(DWORD offset) { WriteU32(PayloadLocator + HDR_DIRECTORY_OFFSET, offset); }
const BYTE* PayloadHeaderBytes() { return Locator() + PAYLOAD_MARKER_SIZE; }
