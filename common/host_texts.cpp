// LoadStringA over the same string table that the Win32 resource is built from.
#include "host/win32.h"
#include "common/packed_resources.h"
#include <cstring>

namespace {
struct Entry {
  UINT id;
  const char* text;
};
const Entry kTable[] = {
#define STRING_ENTRY(id, name, text) {id, text},
#include "resources/strings.def"
#undef STRING_ENTRY
};
}  // namespace

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int limit) {
  if (!buffer || limit <= 0) return 0;
  for (const Entry& e : kTable) {
    if (e.id != id) continue;
    int n = (int)strlen(e.text);
    if (n > limit - 1) n = limit - 1;
    memcpy(buffer, e.text, (size_t)n);
    buffer[n] = 0;
    return n;
  }
  return 0;  // like Windows: nothing copied for a missing id
}

int LoadText(UINT id, LPSTR buffer, int limit) {
  int n = LoadStringA(nullptr, id, buffer, limit);
  if (n == 0 && buffer && limit > 0) buffer[0] = 0;
  return n;
}
