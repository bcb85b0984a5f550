// The textual half of the install folder's normal form (common/install_folder.h):
// no file system, so the host build tests it as it stands.
#include "common/install_folder.h"
#include "common/paths.h"
#include "resources/string_ids.h"

static BOOL IsSeparator(char c) { return c == '\\' || c == '/'; }

int JudgeFolderText(const char* text) {
  // The device namespaces and a share's root: \\?\, \\.\, \\server, \\server\share.
  int at = 0;
  if (IsSeparator(text[0]) && IsSeparator(text[1])) {
    if ((text[2] == '?' || text[2] == '.') && IsSeparator(text[3])) return MSG_FOLDER_NOT_BELOW_ROOT;
    at = 2;
    for (int part = 0; part < 2; ++part) {
      while (text[at] && !IsSeparator(text[at])) ++at;
      while (IsSeparator(text[at])) ++at;
    }
  } else if (text[0] && text[1] == ':') {
    if (!IsSeparator(text[2])) return MSG_FOLDER_NOT_BELOW_ROOT;  // drive-relative: D:x
    at = 3;
  }
  while (IsSeparator(text[at])) ++at;
  if (!text[at]) return MSG_FOLDER_NOT_BELOW_ROOT;  // nothing below the root
  for (int start = at;;) {
    int end = start;
    while (text[end] && !IsSeparator(text[end])) ++end;
    int length = end - start;
    BOOL dots = (length == 1 && text[start] == '.') || (length == 2 && text[start] == '.' && text[start + 1] == '.');
    if (length > 0 && !dots) {
      // Windows drops a trailing blank or dot: the folder made would not be
      // the one typed.
      char last = text[end - 1];
      if (last == ' ' || last == '.') return MSG_FOLDER_BAD_NAME;
      if (IsDeviceName(text + start, (DWORD)length)) return MSG_FOLDER_BAD_NAME;
    }
    if (!text[end]) break;
    start = end + 1;
  }
  return 0;
}
