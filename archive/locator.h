// The 32-byte locator block inside the program's initialised data: the
// PayloadMarker followed by the PayloadHeader.
#pragma once
#include "common/platform.h"

enum {
  PAYLOAD_MARKER_SIZE = 6,
  PAYLOAD_HEADER_SIZE = 26,
  LOCATOR_SIZE = PAYLOAD_MARKER_SIZE + PAYLOAD_HEADER_SIZE,
  // Offsets from the start of the marker.
  HDR_ENTRY_COUNT = 6,
  HDR_DIRECTORY_OFFSET = 8,
  HDR_DIRECTORY_SIZE = 12,
  HDR_DATA_OFFSET = 16,
  HDR_VERSION_MS = 20,
  HDR_VERSION_LS = 24,
  HDR_LANGUAGE_ID = 28,
};

// 77 77 67 54 29 48: the 16-bit value 0x7777, then the 32-bit value 0x48295467.
// Host builds (tools, tests) only.
extern const BYTE PayloadMarker[PAYLOAD_MARKER_SIZE];

// The block itself. A stub without payload has zeros behind the marker; the
// packer fills them in the file. Only the uninstaller step writes to it at run
// time (SetHeaderDirectoryOffset).
extern BYTE PayloadLocator[LOCATOR_SIZE];

WORD HeaderEntryCount();
DWORD HeaderDirectoryOffset();
DWORD HeaderDirectorySize();
DWORD HeaderVersionMS();
DWORD HeaderVersionLS();
void SetHeaderDirectoryOffset(DWORD offset);
// The 26 bytes behind the marker.
const BYTE* PayloadHeaderBytes();
