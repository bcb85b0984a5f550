// The pure rules behind discovery and the two choice pages: they touch no
// window, registry or file, so the host build tests them as they stand.
#pragma once
#include "common/platform.h"

// Free space reported for a volume whose size cannot be learnt.
const DWORD FREE_KB_UNKNOWN = 0xFFFFFFFF;
// The most that a measured volume can report.
const DWORD FREE_KB_MOST = 0xFFFFFFFE;

// Kilobytes free from the figures GetDiskFreeSpaceA reports: the cluster size
// over 256, times the free clusters, over 4, each step truncating. The steps
// are carried in 64 bits, so volumes past 1 TiB are counted right, and the
// count stops at FREE_KB_MOST: a volume that was measured never reads as
// unknown, and 4 TiB or more simply counts as plenty.
DWORD FreeKBFromClusters(DWORD bytesPerSector, DWORD sectorsPerCluster, DWORD freeClusters);

// Kilobytes the installed files need: every record that is not RF_SUPPORT adds
// its SizeKB rounded up to a multiple of 32. The directory must have passed
// CheckArchiveDirectory for count records.
DWORD SumRequiredKB(const BYTE* directory, WORD count);

// TRUE for a text that may name an install directory: a UNC start (two
// backslashes) or at least three characters with a colon second.
BOOL HasDirectoryForm(const char* text);

// Puts "..." in place of the middle directories of path when it is longer than
// limit, keeping the leading directories that fit and the last component.
void ShortenPath(char* path, int limit);
