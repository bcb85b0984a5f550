// JSON text for the --json outputs of list and verify.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace setuppack {

// Names are single-byte ANSI text; bytes above 0x7F are shown as the
// Latin-1 characters of the same value, which is what they are in the usual
// western code page for all but a few.
inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

inline std::string JsonStrings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
  return out + "]";
}

}  // namespace setuppack
