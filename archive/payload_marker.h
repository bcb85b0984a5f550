// Finding the locator block inside a program image.
#pragma once
#include "common/platform.h"

// The address of the first byte behind the first marker (77 77 67 54 29 48,
// at any byte position), or null. A block shorter than 6 bytes holds none.
BYTE* FindPayloadMarker(BYTE* image, DWORD length);
