// The arithmetic of the wizard's drawing and flow, kept apart from the window
// code so that it can be checked without a display: the version text, the
// progress bar's blocks, the background gradient, window centring, the page
// sequence, the bounded key name and the logo file's layout.
#pragma once
#include "common/platform.h"

// The version shown on the welcome page: the high word of versionMS, a dot,
// then the low word less two with at least two digits. The subtraction is
// unsigned 32-bit arithmetic, so low words 0 and 1 wrap. out takes 24 bytes.
void FormatVersionText(char* out, DWORD versionMS);

// Blocks of the progress bar in a bar of width x height pixels: each block is
// height / 2 wide with two pixels between blocks, the first at x = 1. The
// first block is always drawn; a further one only while it ends left of the
// bar's right edge and left of the filled share (percent * width / 100).
int ProgressBlockWidth(int barHeight);
int ProgressBlockLeft(int index, int barHeight);
int ProgressBlockCount(int percent, int barWidth, int barHeight);

// Blue component of row y of the background: 255 at the top, 0 at y = height.
// height must be positive; rows past the bottom stay at 0.
BYTE GradientBlue(int row, int height);

// One axis of centring a window of the given size on centre inside an outer
// window: kept inside the outer size, and at 0 when it does not fit.
int CentredPosition(int centre, int size, int outerSize);

// The page sequence: the row (0 welcome, 1 directory, 2 browsers) that follows
// a page result. PAGE_ROW_QUIT leaves without installing, PAGE_ROW_INSTALL
// leaves to install.
enum { PAGE_ROW_COUNT = 3, PAGE_ROW_QUIT = -1, PAGE_ROW_INSTALL = PAGE_ROW_COUNT };
int NextPageRow(int row, int pageResult);

// The logo file read behind its 14-byte file header: a 40-byte
// BITMAPINFOHEADER, the colour table and the bits.
enum { LOGO_FILE_HEADER_SIZE = 14, LOGO_INFO_HEADER_SIZE = 40, LOGO_PALETTE_SIZE = 4 + 256 * 4 };
// Size of the colour table for a bit count: 4 << bitCount kept in 16 bits,
// so 8, 64 and 1024 bytes for 1, 4 and 8 bits and none from 16 bits on.
WORD LogoColourTableSize(WORD bitCount);
// TRUE when the size bytes at info hold a bottom-up, uncompressed bitmap of
// 1, 4, 8, 16, 24 or 32 bits whose header is 40 bytes long, whose colour
// table is the full one and lies inside, and whose bits cover width x height;
// *bitsOffset then says where the bits start.
BOOL LocateLogoBits(const BYTE* info, DWORD size, DWORD* bitsOffset);
// Writes a LOGPALETTE (version 0x300, 256 entries) into the 1028 bytes at out
// from the 256-colour table behind the 40-byte header at info. The first and
// the last ten entries are marked PC_NOCOLLAPSE.
void FillLogoPalette(BYTE* out, const BYTE* info);
