#include "choices/rules.h"
#include "archive/directory.h"
#include "common/setup_state.h"

DWORD FreeKBFromClusters(DWORD bytesPerSector, DWORD sectorsPerCluster, DWORD freeClusters) {
  unsigned long long units = ((unsigned long long)bytesPerSector * sectorsPerCluster) >> 8;
  unsigned long long quarters;
  if (__builtin_mul_overflow(units, (unsigned long long)freeClusters, &quarters)) return FREE_KB_MOST;
  unsigned long long kb = quarters >> 2;
  return kb > FREE_KB_MOST ? FREE_KB_MOST : (DWORD)kb;
}

DWORD SumRequiredKB(const BYTE* directory, WORD count) {
  DWORD total = 0;
  const BYTE* record = directory;
  for (WORD i = 0; i < count; ++i, record = NextRecord(record)) {
    if (RecordFlags(record) & RF_SUPPORT) continue;
    total += ((DWORD)RecordSizeKB(record) + 31) & ~(DWORD)31;
  }
  return total;
}

BOOL HasDirectoryForm(const char* text) {
  if (text[0] == '\\' && text[1] == '\\') return TRUE;
  return lstrlenA(text) >= 3 && text[1] == ':';
}

void ShortenPath(char* path, int limit) {
  int length = lstrlenA(path);
  if (length <= limit) return;
  int first = -1, last = -1;
  for (int i = 0; i < length; ++i)
    if (path[i] == '\\') {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0 || last - first < 4) return;
  int tail = length - last;
  // The test looks at where a candidate lies before the head grows past it,
  // so the result may overrun the limit by the "..." itself; the label clips.
  int head = first;
  for (int candidate = first; candidate >= 0;) {
    if (last - candidate < 4 || candidate + tail >= limit) break;
    head = candidate;
    int next = -1;
    for (int i = candidate + 1; i < length; ++i)
      if (path[i] == '\\') {
        next = i;
        break;
      }
    candidate = next;
  }
  // head + 4 <= last, so the dots and the moved tail never overtake the text
  // that is still to be read.
  char* out = path + head + 1;
  *out++ = '.';
  *out++ = '.';
  *out++ = '.';
  for (int i = last; i <= length; ++i) *out++ = path[i];
}
