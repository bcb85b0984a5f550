/*
 * Each function computes its result from its arguments alone and keeps no state. For a logo,
 * LocateLogoBits has to accept the block first, because FillLogoPalette reads a full 256-colour
 * table without checking any size. LogoColourTableSize gives the check its table length.
 */
#include "shell/layout.h"
#include "common/bytes.h"

void FormatVersionText(char* out, DWORD versionMS) {
  DWORD major = versionMS >> 16;
  // A low word of 7 gives 5, so 0x00040007 is written as "4.05".
  DWORD minor = (versionMS & 0xFFFF) - 2;
  wsprintfA(out, "%u.%.2u", (UINT)major, (UINT)minor);
}

int ProgressBlockWidth(int barHeight) { return barHeight / 2; }

int ProgressBlockLeft(int index, int barHeight) {
  return 1 + index * (ProgressBlockWidth(barHeight) + 2);
}

int ProgressBlockCount(int percent, int barWidth, int barHeight) {
  int width = ProgressBlockWidth(barHeight);
  // The filled share is an unsigned quotient, as the bar has always had it.
  DWORD filled = (DWORD)percent * (DWORD)barWidth / 100;
  int count = 1;
  for (int x = 1;;) {
    x += width + 2;
    int end = x + width;
    // With a 200 x 20 bar at 50 percent, filled is 100; the ninth block would end at 107, so the
    // count stays 8.
    if (end >= barWidth || filled <= (DWORD)end) break;
    ++count;
  }
  return count;
}

BYTE GradientBlue(int row, int height) {
  if (height <= 0 || row >= height) return 0;
  if (row <= 0) return 255;
  // Row 240 of 480 gives 255 - 127 = 128; the guards above keep the divisor positive.
  return (BYTE)(255 - 255 * row / height);
}

int CentredPosition(int centre, int size, int outerSize) {
  int position = centre - size / 2;
  if (position >= outerSize - size) position = outerSize - size;
  // Last, so that a window larger than the outer one starts at its origin.
  if (position <= 0) position = 0;
  return position;
}

int NextPageRow(int row, int pageResult) {
  switch (pageResult) {
    case 1:
      // From row 2 this yields 3, which is PAGE_ROW_INSTALL.
      return row + 1;
    case 2:
      return PAGE_ROW_QUIT;
    case 98:
      return row > 0 ? row - 1 : 0;
    default:
      return row;
  }
}

WORD LogoColourTableSize(WORD bitCount) {
  return bitCount >= 16 ? 0 : (WORD)(4u << bitCount);
}

BOOL LocateLogoBits(const BYTE* info, DWORD size, DWORD* bitsOffset) {
  if (size < LOGO_INFO_HEADER_SIZE) return FALSE;
  if (ReadU32(info) != LOGO_INFO_HEADER_SIZE) return FALSE;
  LONG width = (LONG)ReadU32(info + 4);
  LONG height = (LONG)ReadU32(info + 8);
  WORD planes = ReadU16(info + 12);
  WORD bitCount = ReadU16(info + 14);
  DWORD compression = ReadU32(info + 16);
  DWORD coloursUsed = ReadU32(info + 32);
  if (width <= 0 || height <= 0 || planes != 1 || compression != 0) return FALSE;
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return FALSE;
  }
  // The drawing takes the table size from the bit count alone; a file that
  // says it holds another table size has its bits somewhere else.
  DWORD fullTable = LogoColourTableSize(bitCount) / 4;
  if (coloursUsed != 0 && coloursUsed != fullTable) return FALSE;
  DWORD offset = LOGO_INFO_HEADER_SIZE + LogoColourTableSize(bitCount);
  // Must precede the size test below, whose unsigned size - offset would otherwise wrap.
  if (offset > size) return FALSE;
  // Rows are padded to four bytes: 5 pixels of 24 bits take 16. The 64-bit arithmetic keeps huge
  // dimensions from wrapping.
  unsigned long long stride = (((unsigned long long)width * bitCount + 31) / 32) * 4;
  if (stride * (unsigned long long)height > size - offset) return FALSE;
  *bitsOffset = offset;
  return TRUE;
}

void FillLogoPalette(BYTE* out, const BYTE* info) {
  const BYTE PC_NOCOLLAPSE_FLAG = 0x04;
  WriteU16(out, 0x300);
  WriteU16(out + 2, 256);
  const BYTE* table = info + LOGO_INFO_HEADER_SIZE;
  for (int i = 0; i < 256; ++i) {
    BYTE* entry = out + 4 + 4 * i;
    const BYTE* quad = table + 4 * i;  // blue, green, red, reserved
    // The file stores blue first, the palette entry red first.
    entry[0] = quad[2];
    entry[1] = quad[1];
    entry[2] = quad[0];
    entry[3] = (i < 10 || i >= 246) ? PC_NOCOLLAPSE_FLAG : 0;
  }
}
