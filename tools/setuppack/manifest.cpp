/*
 * Turns manifest text into a Manifest. The format is one keyword and value per line: header lines
 * come first, then each entry line opens an entry that the source and flags lines after it fill
 * in. LoadManifest reads the file and ParseManifest walks its lines once, carrying the current
 * entry as state. The helpers report trouble in different ways (a false result,
 * std::invalid_argument or a text), and ParseManifest turns each into a ToolError that names path
 * and line. Source and stub paths are joined to the manifest's directory but not opened here.
 */
#include "manifest.h"

#include <cctype>
#include <stdexcept>

#include "archive/directory.h"
#include "archive/integrity.h"
#include "file_io.h"
#include "tool_error.h"

namespace setuppack {

namespace {

// The bits a manifest may set. ParseFlags tests RF_INSTALLED separately so that it gets a message
// of its own.
const uint16_t kMeaningfulFlags = RF_SUPPORT | RF_SHARED | RF_VERSIONED;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace((unsigned char)s[b])) ++b;
  while (e > b && isspace((unsigned char)s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F can
  // be.
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

}  // namespace

namespace {

// Four decimal numbers 0..65535 separated by dots.
bool ParseVersion(const std::string& text, uint64_t part[4]) {
  size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.', from);
    // The first three parts must end at a dot and the fourth must not. "1.2.3" fails at the third
    // part for lack of a dot, "1.2.3.4.5" at the fourth for having one.
    if ((dot == std::string::npos) != (i == 3)) return false;
    std::string piece = text.substr(from, i == 3 ? std::string::npos : dot - from);
    // ParseNumber alone would also take "0x1" or blanks around a part.
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!ParseNumber(piece, 0xFFFF, &part[i])) return false;
    from = dot + 1;
  }
  return true;
}

}  // namespace

// Reads decimal, or hexadecimal after 0x, with white space around it allowed and no sign. A
// leading zero does not mean octal: "010" is ten. On failure *value is left untouched.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  std::string t = Trim(text);
  int base = 10;
  size_t at = 0;
  // A bare "0x" is too short for this test, stays decimal and fails at the x.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    at = 2;
  }
  if (at >= t.size()) return false;
  uint64_t v = 0;
  for (; at < t.size(); ++at) {
    int c = (unsigned char)t[at];
    int digit = isdigit(c) ? c - '0' : (base == 16 && isxdigit(c)) ? tolower(c) - 'a' + 10 : -1;
    if (digit < 0) return false;
    v = v * (uint64_t)base + (uint64_t)digit;
    // Testing after each digit keeps v small: with the limits used in this file, at most
    // 0xFFFFFFFF, the next multiplication cannot overflow 64 bits. With max 65535, "65536" passes
    // 6553 and fails at its last digit.
    if (v > max) return false;
  }
  *value = v;
  return true;
}

// Splits at '|' or ',' and combines the parts with OR, so names in any case, numbers and repeats
// can be mixed. Its exceptions carry no line number; ParseManifest adds it.
uint16_t ParseFlags(const std::string& text) {
  uint32_t flags = 0;
  std::string rest = text;
  size_t start = 0;
  bool any = false;
  for (;;) {
    size_t sep = rest.find_first_of("|,", start);
    std::string part = Trim(rest.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    // A trailing separator, as in "shared|", leaves an empty last part and ends here.
    if (part.empty()) throw std::invalid_argument("empty flag in '" + Trim(text) + "'");
    std::string name = Lower(part);
    uint64_t number = 0;
    if (name == "support") flags |= RF_SUPPORT;
    else if (name == "shared") flags |= RF_SHARED;
    else if (name == "versioned") flags |= RF_VERSIONED;
    else if (name == "installed") throw std::invalid_argument("'installed' (0x2000) is set at run time only");
    else if (ParseNumber(part, 0xFFFF, &number)) flags |= (uint32_t)number;
    else throw std::invalid_argument("unknown flag '" + part + "' (support, shared, versioned or a number)");
    any = true;
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  if (!any) throw std::invalid_argument("no flags given");
  // Catches the bit when it came in as a number, such as 0x2000. It must precede the mask test,
  // which would call the bit meaningless.
  if (flags & RF_INSTALLED) throw std::invalid_argument("flag 0x2000 is set at run time only and cannot be stored");
  if (flags & ~kMeaningfulFlags) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%04X", flags & ~kMeaningfulFlags);
    throw std::invalid_argument(std::string("flag bits ") + hex + " have no meaning");
  }
  return (uint16_t)flags;
}

// Returns the reason for refusing the name, or an empty string if there is none. The specific
// checks run first so that their clearer messages win over the general one from IsSafeRecordName.
std::string NameObjection(const std::string& name) {
  if (name.empty()) return "empty entry name";
  for (unsigned char c : name) {
    // Windows cannot create a file whose name holds these.
    if (c < 0x20 || c == 0x7F) return "entry name contains a control character";
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
      return std::string("entry name contains '") + (char)c + "', which a Windows file name cannot hold";
  }
  if (name.size() > MAX_RECORD_NAME)
    return "entry name is longer than " + std::to_string((int)MAX_RECORD_NAME) + " characters";
  if (!IsSafeRecordName(name.c_str(), (DWORD)name.size()))
    return "unsafe entry name '" + name +
           "' (it must be relative, without drive, colon, forward slash, empty or '..' component)";
  return "";
}

Manifest ParseManifest(const std::string& text, const std::string& path) {
  Manifest m;
  m.path = path;
  std::string base = DirectoryOf(path);
  bool haveVersion = false, haveLanguage = false, havePadding = false;
  ManifestEntry* entry = nullptr;
  bool entryHasFlags = false;
  int lineNumber = 0;

  // Does not return. The code below relies on that: after a failed ParseNumber, v would be read
  // without a value.
  auto fail = [&](int line, const std::string& what) -> void {
    throw ToolError(EXIT_DATA, path + ":" + std::to_string(line) + ": " + what);
  };
  // An entry is complete only when the next one starts or the text ends, so this runs in both
  // places. Flags may be missing, a source may not.
  auto finishEntry = [&]() {
    if (entry && entry->source.empty()) fail(entry->line, "entry '" + entry->name + "' has no source");
  };

  std::vector<std::string> lines;
  // Text that ends in a newline yields one last empty line, which the loop below skips. Blank
  // lines and comments stay in the list so that line numbers agree with the file.
  for (size_t at = 0;;) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (const std::string& line : lines) {
    ++lineNumber;
    std::string trimmed = Trim(line);  // also drops the CR of a CRLF line
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t space = 0;
    while (space < trimmed.size() && !isspace((unsigned char)trimmed[space])) ++space;
    // Only the first run of white space separates, so "entry my file.txt" names "my file.txt".
    std::string keyword = trimmed.substr(0, space);
    std::string value = Trim(trimmed.substr(space));
    // Must agree with the branches below: a word listed here without a branch would be accepted
    // and silently ignored.
    static const char* const kKeywords[] = {"stub", "version", "language", "padding", "entry", "source", "flags"};
    bool known = false;
    for (const char* k : kKeywords) known = known || keyword == k;
    if (!known) fail(lineNumber, "unknown keyword '" + keyword + "'");
    if (value.empty()) fail(lineNumber, "'" + keyword + "' needs a value");
    // What looks like a comment behind a value would silently become part of
    // a name or a path.
    for (size_t i = 0; i < value.size(); ++i)
      if (value[i] == '#' && (i == 0 || isspace((unsigned char)value[i - 1])))
        fail(lineNumber, "'#' after white space in the value of '" + keyword +
                             "': comments stand on lines of their own (a '#' inside a value must follow a "
                             "non-blank character)");

    bool header = keyword == "stub" || keyword == "version" || keyword == "language" || keyword == "padding";
    if (header && entry) fail(lineNumber, "'" + keyword + "' must come before the first entry");
    auto once = [&](bool seen) {
      if (seen) fail(lineNumber, "'" + keyword + "' given twice");
    };

    if (keyword == "stub") {
      once(!m.stub.empty());
      m.stub = JoinPath(base, value);
      m.stubLine = lineNumber;
    } else if (keyword == "version") {
      once(haveVersion);
      uint64_t part[4];
      if (!ParseVersion(value, part)) fail(lineNumber, "version '" + value + "' is not A.B.C.D with each part 0 to 65535");
      m.versionMS = (uint32_t)(part[0] << 16 | part[1]);
      m.versionLS = (uint32_t)(part[2] << 16 | part[3]);
      m.versionLine = lineNumber;
      haveVersion = true;
    } else if (keyword == "language") {
      // Optional, like padding: haveLanguage only detects a repeat, and without the line the
      // Manifest keeps its initial value.
      once(haveLanguage);
      uint64_t v;
      if (!ParseNumber(value, 0xFFFFFFFFu, &v)) fail(lineNumber, "language '" + value + "' is not a number");
      m.languageId = (uint32_t)v;
      haveLanguage = true;
    } else if (keyword == "padding") {
      once(havePadding);
      uint64_t v;
      if (!ParseNumber(value, MAX_PADDING, &v))
        fail(lineNumber, "padding '" + value + "' is not a number from 0 to " + std::to_string((int)MAX_PADDING));
      if (v < DIRECTORY_BLOCK_SIZE)
        fail(lineNumber, "padding " + value + " is below " + std::to_string((int)DIRECTORY_BLOCK_SIZE) +
                             ": the padding begins with the " + std::to_string((int)DIRECTORY_BLOCK_SIZE) +
                             "-byte integrity block");
      m.padding = (uint32_t)v;
      havePadding = true;
    } else if (keyword == "entry") {
      finishEntry();
      std::string why = NameObjection(value);
      if (!why.empty()) fail(lineNumber, why);
      // Names that differ only in case count as equal, because Windows would treat them as one
      // file.
      for (const ManifestEntry& e : m.entries)
        if (Lower(e.name) == Lower(value))
          fail(lineNumber, "entry '" + value + "' repeats the name of the entry on line " + std::to_string(e.line));
      if (m.entries.size() == 0xFFFF) fail(lineNumber, "more than 65535 entries");
      m.entries.push_back(ManifestEntry());
      // push_back may move the entries and leave the old pointer dangling, so entry has to be set
      // again after each one.
      entry = &m.entries.back();
      entry->name = value;
      entry->line = lineNumber;
      entryHasFlags = false;
    } else if (keyword == "source" || keyword == "flags") {
      if (!entry) fail(lineNumber, "'" + keyword + "' outside an entry (start one with 'entry NAME')");
      if (keyword == "source") {
        if (!entry->source.empty()) fail(lineNumber, "'source' given twice for entry '" + entry->name + "'");
        entry->source = JoinPath(base, value);
        entry->sourceLine = lineNumber;
      } else {
        // A separate mark is needed because "flags 0" is valid and leaves a value that looks like
        // none given.
        if (entryHasFlags) fail(lineNumber, "'flags' given twice for entry '" + entry->name + "'");
        try {
          entry->flags = ParseFlags(value);
        } catch (const std::invalid_argument& e) {
          fail(lineNumber, e.what());
        }
        entryHasFlags = true;
      }
    }
  }
  // No further entry line follows the last entry, so its source is checked here.
  finishEntry();
  if (m.stub.empty()) throw ToolError(EXIT_DATA, path + ": no 'stub' line");
  if (!haveVersion) throw ToolError(EXIT_DATA, path + ": no 'version' line");
  return m;
}

Manifest LoadManifest(const std::string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  return ParseManifest(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace setuppack
