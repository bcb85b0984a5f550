// Little-endian, unaligned field access for the payload's byte layouts.
#pragma once
#include "common/platform.h"

// Byte access frees p from alignment: bytes 34 12 (hex) give 0x1234.
inline WORD ReadU16(const void* p) {
  const BYTE* b = (const BYTE*)p;
  return (WORD)(b[0] | (b[1] << 8));
}
inline DWORD ReadU32(const void* p) {
  const BYTE* b = (const BYTE*)p;
  // Each byte is widened before shifting; as an int, a top byte of 0x80 or more would overflow at
  // << 24.
  return (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
}
inline void WriteU16(void* p, WORD v) {
  BYTE* b = (BYTE*)p;
  b[0] = (BYTE)v;
  b[1] = (BYTE)(v >> 8);
}
inline void WriteU32(void* p, DWORD v) {
  BYTE* b = (BYTE*)p;
  b[0] = (BYTE)v;
  b[1] = (BYTE)(v >> 8);
  b[2] = (BYTE)(v >> 16);
  b[3] = (BYTE)(v >> 24);
}
