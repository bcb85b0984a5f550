// Reading the deployment switches. The reader is strict: a deployment
// script with a typing error must fail at once, not install something else.
#include "shell/command_line.h"

namespace {

BOOL IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of name (lower case, ending with '=' or not) when text starts
// with it in any case; 0 otherwise.
int MatchName(const char* text, const char* name) {
  int i = 0;
  for (; name[i]; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c + ('a' - 'A'));
    if (c != name[i]) return 0;
  }
  return i;
}

// Keeps the value; FALSE when it is empty or longer than limit.
BOOL TakeValue(const char** to, int* toLength, const char* from, int length, int limit) {
  *to = from;
  *toLength = length;
  return length > 0 && length <= limit;
}

// The browser list up to end: the mask, or BROWSERS_UNSET when malformed.
DWORD ReadBrowserList(const char* p, const char* end) {
  if (end - p == 4 && MatchName(p, "none")) return 0;
  DWORD mask = 0;
  for (;;) {
    int n = MatchName(p, "navigator");
    DWORD bit = 1;
    if (!n) {
      n = MatchName(p, "explorer");
      bit = 2;
    }
    if (!n || (p + n != end && p[n] != ',')) return BROWSERS_UNSET;
    mask |= bit;
    p += n;
    if (p == end) return mask;
    ++p;
  }
}

}  // namespace

int ParseCommandLine(const char* text, CommandLine* out) {
  out->Given = out->Silent = FALSE;
  out->Browsers = BROWSERS_UNSET;
  out->Dir = out->Log = nullptr;
  out->DirLength = out->LogLength = 0;
  const char* p = text;
  // The program's name, in double quotes when it holds a blank; a quoted
  // name ends at its closing quote.
  if (*p == '"') {
    for (++p; *p && *p != '"'; ++p) {}
    if (*p) ++p;
  } else {
    while (*p && !IsBlank(*p)) ++p;
  }

  BOOL bad = FALSE;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    out->Given = TRUE;
    const char* token = p;
    while (*p && !IsBlank(*p)) ++p;  // p: behind the token, for the switches without blanks
    int n;
    if (*token == '/' && (n = MatchName(token + 1, "d="))) {
      // The rest of the line, without the blanks at its end.
      const char* value = token + 1 + n;
      const char* end = value + lstrlenA(value);
      while (end > value && IsBlank(end[-1])) --end;
      for (const char* q = value; q < end; ++q)
        if (*q == '"') bad = TRUE;
      if (!TakeValue(&out->Dir, &out->DirLength, value, (int)(end - value), PATH_SIZE - 2)) bad = TRUE;
      break;
    }
    if (*token == '/' && p - token == 2 && (token[1] == 's' || token[1] == 'S')) {
      if (out->Silent) bad = TRUE;
      out->Silent = TRUE;
    } else if (*token == '/' && (n = MatchName(token + 1, "browsers="))) {
      if (out->Browsers != BROWSERS_UNSET) bad = TRUE;
      out->Browsers = ReadBrowserList(token + 1 + n, p);
      if (out->Browsers == BROWSERS_UNSET) bad = TRUE;
    } else if (*token == '/' && (n = MatchName(token + 1, "log="))) {
      const char* value = token + 1 + n;
      const char* end = p;
      if (*value == '"') {
        // A quoted path may hold blanks; the token ends behind its quote.
        ++value;
        for (end = value; *end && *end != '"'; ++end) {}
        p = *end ? end + 1 : end;
        if (!*end || (*p && !IsBlank(*p))) bad = TRUE;
      }
      if (out->Log || !TakeValue(&out->Log, &out->LogLength, value, (int)(end - value), PATH_SIZE - 1)) bad = TRUE;
    } else {
      bad = TRUE;
    }
  }
  return bad ? 1639 : 0;
}
