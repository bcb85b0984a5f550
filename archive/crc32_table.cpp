// The CRC's tables, built when a check starts; size matters here, not speed.
#include "archive/crc32.h"
#include "common/memory.h"

const DWORD* CreateCrc32Table(HGLOBAL* block) {
  DWORD* t = (DWORD*)AllocGlobalBlock(block, CRC32_TABLE_BYTES);
  if (!t) return nullptr;
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    t[i] = c;
  }
  // Table k advances a byte that stands k places further from the end.
  for (DWORD i = 0; i < 7 * 256; ++i) t[i + 256] = (t[i] >> 8) ^ t[t[i] & 0xFF];
  return t;
}
