// CRC-32 of the payload's integrity values: polynomial 0xEDB88320, initial
// and final value 0xFFFFFFFF, so a running value chains as zlib's crc32 does
// (start with 0, pass each piece's result to the next call).
#pragma once
#include "common/platform.h"

enum { CRC32_TABLE_BYTES = 8 * 256 * 4 };

// Builds the eight lookup tables into a new global block (*block), for as
// long as one check runs: the stub carries the code, not 8 KB of tables.
// Null when the block cannot be had.
const DWORD* CreateCrc32Table(HGLOBAL* block);
DWORD UpdateCrc32(const DWORD* table, DWORD crc, const BYTE* data, DWORD length);
