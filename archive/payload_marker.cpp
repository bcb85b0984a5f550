/*
 * Finds the six marker bytes at any alignment in a program image.
 */
#include "archive/payload_marker.h"
#include "common/bytes.h"

BYTE* FindPayloadMarker(BYTE* image, DWORD length) {
  // Without this test the unsigned length - 6 would wrap.
  if (length < 6) return nullptr;
  for (DWORD at = 0; at <= length - 6; ++at) {
    if (ReadU16(image + at) == 0x7777 && ReadU32(image + at + 2) == 0x48295467) return image + at + 6;
  }
  return nullptr;
}
