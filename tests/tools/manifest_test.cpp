// The manifest: what it accepts and how it names each mistake.
#include <gtest/gtest.h>

#include <stdexcept>

#include "manifest.h"
#include "tool_error.h"

using namespace setuppack;

// One text puts together CRLF line ends, a blank line, whole-line comments, leading spaces, a tab
// and a last line with no line end, so the parser has to cope with all of them in a single pass.
// The second argument is the manifest's own path, from which the expected relative paths are
// resolved.
TEST(Manifest, ReadsEveryKeywordWithCommentsSpacesAndCrlf) {
  const char* text =
      "# a demo payload\r\n"
      "stub   build/setup stub.exe\r\n"
      "version 1.4.1.38\r\n"
      "\r\n"
      "language 0x0409\r\n"
      "padding 16\r\n"
      "entry kdrs32.dll\r\n"
      "  source  /abs/kdrs32.dll  \r\n"
      "  flags shared | versioned\r\n"
      "entry sub dir\\read#me.txt\r\n"
      "\tsource files/read#me.txt\r\n"
      "entry logo.bmp\r\n"
      "  flags support\r\n"
      "  source logo.bmp\r\n"
      "  # trailing comment";
  Manifest m = ParseManifest(text, "/data/demo/payload.manifest");
  // A relative path is joined to the manifest's directory, /data/demo. The space inside the name
  // stays, because the value runs to the end of the line.
  EXPECT_EQ(m.stub, "/data/demo/build/setup stub.exe");
  // Lines count from 1, and comments and blank lines count too: the stub stands behind one comment
  // line.
  EXPECT_EQ(m.stubLine, 2);
  EXPECT_EQ(m.versionMS, 0x00010004u);
  EXPECT_EQ(m.versionLS, 0x00010026u);
  EXPECT_EQ(m.languageId, 0x409u);
  EXPECT_EQ(m.padding, 16u);
  ASSERT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(m.entries[0].name, "kdrs32.dll");
  // An absolute source is kept as it stands, while the blanks around the value are dropped.
  EXPECT_EQ(m.entries[0].source, "/abs/kdrs32.dll");
  // The names are combined by OR: shared is 0x0006 and versioned is 0x0010, together 0x0016.
  EXPECT_EQ(m.entries[0].flags, 0x0016);
  EXPECT_EQ(m.entries[0].line, 7);
  EXPECT_EQ(m.entries[0].sourceLine, 8);
  EXPECT_EQ(m.entries[1].name, "sub dir\\read#me.txt");  // a '#' inside a value is part of it
  EXPECT_EQ(m.entries[1].source, "/data/demo/files/read#me.txt");
  // An entry without a flags line gets 0, so no flag is set by default.
  EXPECT_EQ(m.entries[1].flags, 0);
  // Here flags comes before source; the two may stand in either order within an entry.
  EXPECT_EQ(m.entries[2].flags, 0x0001);
  EXPECT_EQ(m.entries[2].source, "/data/demo/logo.bmp");
}

TEST(Manifest, DefaultsAndPathsNextToABareManifestName) {
  // The manifest name has no directory part, so the stub path must come out with no prefix.
  // Language and padding are left out to show their defaults, and a manifest with no entries is
  // still accepted by the parser.
  Manifest m = ParseManifest("stub s.exe\nversion 0.0.0.0\n", "p.manifest");
  EXPECT_EQ(m.stub, "s.exe");
  EXPECT_EQ(m.languageId, 0x409u);
  EXPECT_EQ(m.padding, 200u);
  EXPECT_TRUE(m.entries.empty());
  // 12 bytes, the integrity block, is the least padding.
  m = ParseManifest("stub s.exe\nversion 65535.65535.65535.65535\nlanguage 1031\npadding 12\n", "dir/p.manifest");
  EXPECT_EQ(m.stub, "dir/s.exe");
  // 65535 is the largest value of a 16-bit part, so four of them fill both words without one part
  // spilling into its neighbour.
  EXPECT_EQ(m.versionMS, 0xFFFFFFFFu);
  EXPECT_EQ(m.versionLS, 0xFFFFFFFFu);
  EXPECT_EQ(m.languageId, 1031u);
  EXPECT_EQ(m.padding, 12u);
}

// Names match without regard to case, and '|' and ',' both separate. One refused item spoils the
// whole list, as in "versioned|0x2010". A number beyond 16 bits, such as 0x10000, is reported as
// an unknown flag, unlike 0x0100, which is read but has no meaning.
TEST(Manifest, FlagListsOfNamesAndNumbers) {
  struct {
    const char* text;
    int flags;  // -1: refused
    const char* why;
  } cases[] = {
      {"support", 0x0001, ""},
      {"shared", 0x0006, ""},
      {"versioned", 0x0010, ""},
      {"Shared|Versioned", 0x0016, ""},
      {"shared, versioned", 0x0016, ""},
      {"0x0016", 0x0016, ""},
      {"2 | 16", 0x0012, ""},
      {"0x4,support", 0x0005, ""},
      {"0", 0, ""},
      {"installed", -1, "run time only"},
      {"0x2000", -1, "run time only"},
      {"versioned|0x2010", -1, "run time only"},
      {"0x0100", -1, "no meaning"},
      {"sharde", -1, "unknown flag 'sharde'"},
      {"shared||versioned", -1, "empty flag"},
      {"0x10000", -1, "unknown flag"},
      {"-1", -1, "unknown flag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.flags >= 0) {
      // Numbers mix with names and with each other: "2 | 16" is 0x0002 | 0x0010, which is 0x0012.
      EXPECT_EQ(ParseFlags(c.text), c.flags);
      continue;
    }
    try {
      // ParseFlags gets only the list, so it cannot name a file or line and throws
      // std::invalid_argument. Through ParseManifest the same mistake arrives as a ToolError with
      // its place in front, as the next test shows.
      ParseFlags(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

TEST(Manifest, EachMistakeNamesTheFileAndLine) {
  const std::string head = "stub s.exe\nversion 1.0.0.0\n";
  struct {
    const char* name;
    std::string text;
    std::string where;  // "m.txt:LINE:" or "m.txt:" for the file as a whole
    const char* what;
  } cases[] = {
      {"unknown keyword", head + "colour blue\n", "m.txt:3:", "unknown keyword 'colour'"},
      {"keyword without value", head + "entry\n", "m.txt:3:", "needs a value"},
      {"no stub", "version 1.0.0.0\n", "m.txt:", "no 'stub'"},
      {"no version", "stub s.exe\n", "m.txt:", "no 'version'"},
      {"stub twice", head + "stub t.exe\n", "m.txt:3:", "given twice"},
      {"version with three parts", "stub s\nversion 1.2.3\n", "m.txt:2:", "A.B.C.D"},
      {"version part too large", "stub s\nversion 1.65536.0.0\n", "m.txt:2:", "A.B.C.D"},
      {"version in hex", "stub s\nversion 0x1.0.0.0\n", "m.txt:2:", "A.B.C.D"},
      {"version with five parts", "stub s\nversion 1.2.3.4.5\n", "m.txt:2:", "A.B.C.D"},
      {"language not a number", head + "language en-us\n", "m.txt:3:", "not a number"},
      {"padding too large", head + "padding 99999999\n", "m.txt:3:", "padding"},
      {"padding too small for the integrity block", head + "padding 11\n", "m.txt:3:", "padding 11 is below 12"},
      {"no padding", head + "padding 0\n", "m.txt:3:", "padding 0 is below 12"},
      {"header keyword after an entry", head + "entry a\nsource a\npadding 5\n", "m.txt:5:", "before the first entry"},
      {"source outside an entry", head + "source a.txt\n", "m.txt:3:", "outside an entry"},
      {"entry without source", head + "entry a.txt\nflags 0\nentry b.txt\nsource b\n", "m.txt:3:", "has no source"},
      {"last entry without source", head + "entry a.txt\n", "m.txt:3:", "has no source"},
      {"source twice", head + "entry a\nsource a\nsource b\n", "m.txt:5:", "'source' given twice"},
      {"flags twice", head + "entry a\nflags 0\nflags 1\nsource a\n", "m.txt:5:", "'flags' given twice"},
      {"unknown flag", head + "entry a\nsource a\nflags shiny\n", "m.txt:5:", "unknown flag 'shiny'"},
      {"run-time flag", head + "entry a\nsource a\nflags 0x2000\n", "m.txt:5:", "run time only"},
      {"absolute name", head + "entry \\windows\\a.dll\n", "m.txt:3:", "unsafe entry name"},
      {"drive in name", head + "entry c:a.dll\n", "m.txt:3:", "unsafe entry name"},
      {"dot-dot in name", head + "entry sub\\..\\..\\a.dll\n", "m.txt:3:", "unsafe entry name"},
      {"forward slash in name", head + "entry sub/a.dll\n", "m.txt:3:", "unsafe entry name"},
      {"empty component", head + "entry sub\\\\a.dll\n", "m.txt:3:", "unsafe entry name"},
      {"trailing backslash", head + "entry sub\\\n", "m.txt:3:", "unsafe entry name"},
      {"wildcard in name", head + "entry a*.dll\n", "m.txt:3:", "cannot hold"},
      {"name too long", head + "entry " + std::string(260, 'n') + "\n", "m.txt:3:", "longer than 259"},
      {"a comment behind a value", head + "entry a.dll  # the runtime\n", "m.txt:3:", "'#' after white space"},
      {"a comment behind a path", head + "entry a\nsource a.dll\t#old\n", "m.txt:4:", "'#' after white space"},
      {"a comment as the value", head + "entry a\nsource a\nflags # none\n", "m.txt:5:", "'#' after white space"},
      {"same name twice", head + "entry A.dll\nsource a\nentry a.DLL\nsource b\n", "m.txt:5:", "line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseManifest(c.text, "m.txt");
      ADD_FAILURE() << "accepted";
    } catch (const ToolError& e) {
      std::string message = e.what();
      EXPECT_EQ(e.code(), EXIT_DATA);
      // The place must open the message, whereas the description below may stand anywhere in it.
      EXPECT_EQ(message.compare(0, c.where.size(), c.where), 0) << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
  }
}

// The bound is inclusive: with a maximum of 10, "10" passes and "11" does not. "1e3" is refused
// for its form, since 1000 would be within 5000, and a sign or a bare "0x" is no number either.
TEST(Manifest, NumbersAreDecimalOrHexAndBounded) {
  struct {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", 10, true, 0},     {"10", 10, true, 10},    {"11", 10, false, 0},     {"0x0A", 10, true, 10},
      {"0XfF", 255, true, 255}, {"0x", 10, false, 0},   {"", 10, false, 0},       {"1e3", 5000, false, 0},
      {"+1", 10, false, 0},   {"0x100000000", 0xFFFFFFFFu, false, 0}, {"4294967295", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // No accepted row expects 12345, so a call that returns true without storing a value is
    // noticed.
    uint64_t v = 12345;
    EXPECT_EQ(ParseNumber(c.text, c.max, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}
