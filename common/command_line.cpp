// Reading the command line. The reader is strict: a deployment script with a
// typing error must fail at once, not install something else. Nothing is
// copied before its length is known to fit.
#include "common/command_line.h"

namespace {

BOOL IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of name (lower case) when text starts with it in any case; 0
// otherwise.
int MatchName(const char* text, const char* name) {
  int i = 0;
  for (; name[i]; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c + ('a' - 'A'));
    if (c != name[i]) return 0;
  }
  return i;
}

// TRUE when text is name as a whole, in any case.
BOOL IsName(const char* text, const char* name) {
  int n = MatchName(text, name);
  return n && !text[n];
}

// The browser list: the mask, or BROWSERS_UNSET when malformed.
DWORD ReadBrowserList(const char* p) {
  if (IsName(p, "none")) return 0;
  DWORD mask = 0;
  for (;;) {
    int n = MatchName(p, "navigator");
    DWORD bit = 1;
    if (!n) {
      n = MatchName(p, "explorer");
      bit = 2;
    }
    if (!n || (p[n] && p[n] != ',')) return BROWSERS_UNSET;
    mask |= bit;
    p += n;
    if (!*p) return mask;
    ++p;
  }
}

// /D= to the end of the line, raw: the blanks at its end go; a last argument
// that is quoted as a whole ("/D=C:\Program Files\x", as PowerShell passes
// it) loses its quotes. A quote or a slash inside is refused: a switch
// behind /D= would otherwise become part of the folder.
BOOL TakeDirectory(const char* p, char* dir) {
  BOOL quoted = *p == '"';
  p += quoted ? 4 : 3;
  const char* end = p + lstrlenA(p);
  while (end > p && IsBlank(end[-1])) --end;
  if (quoted) {
    if (end == p || end[-1] != '"') return FALSE;
    --end;
  }
  for (const char* q = p; q < end; ++q)
    if (*q == '"' || *q == '/') return FALSE;
  int length = (int)(end - p);
  if (length == 0 || length > DIR_VALUE_MAX) return FALSE;
  lstrcpynA(dir, p, length + 1);
  return TRUE;
}

}  // namespace

int NextArgument(const char** cursor, char* out, int size) {
  const char* s = *cursor;
  while (IsBlank(*s)) ++s;
  if (!*s) {
    *cursor = s;
    out[0] = 0;
    return -1;
  }
  // length counts every character of the argument; only those below size - 1
  // are stored. Taking back backslashes only shortens what was stored.
  int length = 0, backslashes = 0, quotes = 0;
  while (*s && !(IsBlank(*s) && quotes == 0)) {
    char c = *s++;
    if (c == '"') {
      // 2n backslashes and a quote: n backslashes, the quote opens or
      // closes; 2n + 1: n backslashes and a quote as text.
      length -= backslashes / 2;
      BOOL literal = backslashes & 1;
      backslashes = 0;
      if (literal) {
        --length;
      } else {
        ++quotes;
        // Quotes that follow: every third is a quote as text.
        for (; *s == '"'; ++s) {
          if (++quotes != 3) continue;
          quotes = 0;
          if (length < size - 1) out[length] = '"';
          ++length;
        }
        if (quotes == 2) quotes = 0;
        continue;
      }
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    if (length < size - 1) out[length] = c;
    ++length;
  }
  out[length < size - 1 ? length : size - 1] = 0;
  *cursor = s;
  return length;
}

int ParseCommandLine(const char* text, DWORD accepted, CommandLine* out) {
  out->Given = out->Silent = out->Usage = out->NoRestart = out->CheckRecord = FALSE;
  out->Browsers = BROWSERS_UNSET;
  out->Dir[0] = out->Log[0] = 0;
  const char* p = text;
  // The program's name, in double quotes when it holds a blank; a quoted
  // name ends at its closing quote, whatever follows.
  if (*p == '"') {
    for (++p; *p && *p++ != '"';) {}
  } else {
    while (*p && !IsBlank(*p)) ++p;
  }

  // Room for "/BROWSERS=" or "/LOG=" and the longest value, and one more
  // character, so that a value that is too long is seen to be.
  char argument[16 + PATH_SIZE];
  BOOL bad = FALSE, dirRefused = FALSE;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    out->Given = TRUE;
    if ((accepted & SWITCH_DIR) && !dirRefused && (MatchName(p, "/d=") || MatchName(p, "\"/d="))) {
      if (TakeDirectory(p, out->Dir)) break;
      // Refused, and read again as arguments: a /S behind it still keeps the
      // usage box away from a run that nobody watches, and a /LOG= gets the
      // refusal.
      bad = dirRefused = TRUE;
      continue;
    }
    int length = NextArgument(&p, argument, sizeof argument);
    if (length >= (int)sizeof argument - 1) {
      // Too long for any switch; /S in it is no switch either.
      bad = TRUE;
      continue;
    }
    int n;
    if (IsName(argument, "/s")) {
      if (out->Silent) bad = TRUE;
      out->Silent = TRUE;
    } else if (IsName(argument, "/?")) {
      if (out->Usage) bad = TRUE;
      out->Usage = TRUE;
    } else if (IsName(argument, "/norestart")) {
      if (out->NoRestart) bad = TRUE;
      out->NoRestart = TRUE;
    } else if ((accepted & SWITCH_CHECK_RECORD) && IsName(argument, "/checkrecord")) {
      if (out->CheckRecord) bad = TRUE;
      out->CheckRecord = TRUE;
    } else if ((accepted & SWITCH_BROWSERS) && (n = MatchName(argument, "/browsers="))) {
      DWORD mask = ReadBrowserList(argument + n);
      if (out->Browsers != BROWSERS_UNSET || mask == BROWSERS_UNSET) bad = TRUE;
      out->Browsers = mask;
    } else if ((n = MatchName(argument, "/log="))) {
      const char* value = argument + n;
      int valueLength = length - n;
      if (out->Log[0] || valueLength == 0 || valueLength > LOG_VALUE_MAX) {
        bad = TRUE;
      } else {
        lstrcpynA(out->Log, value, valueLength + 1);
      }
    } else {
      bad = TRUE;
    }
  }
  if (!bad) return 0;
  // Nothing of a refused line is used but the log's name, which was judged
  // on its own.
  out->Dir[0] = 0;
  out->Browsers = BROWSERS_UNSET;
  return EXIT_USAGE;
}
