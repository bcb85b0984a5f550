// Slicing by eight: eight table lookups per eight bytes instead of one per
// byte, which keeps the check of a large payload a small part of its decoding.
// Built for speed (see CMakeLists.txt); the tables come from crc32_table.cpp.
#include "archive/crc32.h"

static inline DWORD Load32(const BYTE* p) {
  DWORD v;
  __builtin_memcpy(&v, p, 4);  // one load on x86
  return v;
}

DWORD UpdateCrc32(const DWORD* t, DWORD crc, const BYTE* data, DWORD length) {
  crc = ~crc;
  while (length && ((SIZE_T)data & 3)) {
    crc = t[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    --length;
  }
  while (length >= 8) {
    DWORD a = Load32(data) ^ crc, b = Load32(data + 4);
    crc = t[7 * 256 + (a & 0xFF)] ^ t[6 * 256 + ((a >> 8) & 0xFF)] ^ t[5 * 256 + ((a >> 16) & 0xFF)] ^
          t[4 * 256 + (a >> 24)] ^ t[3 * 256 + (b & 0xFF)] ^ t[2 * 256 + ((b >> 8) & 0xFF)] ^
          t[256 + ((b >> 16) & 0xFF)] ^ t[b >> 24];
    data += 8;
    length -= 8;
  }
  while (length--) crc = t[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
