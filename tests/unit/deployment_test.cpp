// The deployment switches: the command-line reader, the silent answers of the
// message routines, and the installation log.
#include <gtest/gtest.h>
#include <cstring>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <string>
#include <vector>
#include "common/install_log.h"
#include "common/setup_state.h"
#include "common/command_line.h"
#include "common/messages.h"
#include "test_support.h"

namespace {

struct LineCase {
  const char* line;
  int code;
  BOOL given, silent;
  DWORD browsers;
  const char* dir;  // "" : not given
  const char* log;
};

const DWORD kUnset = BROWSERS_UNSET;

const LineCase kLines[] = {
    // The program's name alone, quoted or not, with blanks behind it.
    {"setup.exe", 0, FALSE, FALSE, kUnset, "", ""},
    {"\"C:\\My Setup\\setup.exe\"   ", 0, FALSE, FALSE, kUnset, "", ""},
    {"\"C:\\My Setup\\setup.exe\"/S", 0, TRUE, TRUE, kUnset, "", ""},
    {"C:\\setup.exe /S", 0, TRUE, TRUE, kUnset, "", ""},
    {"C:\\setup.exe /s", 0, TRUE, TRUE, kUnset, "", ""},
    // /D= takes the rest of the line, blanks inside, none at its end.
    {"setup /S /D=C:\\Program Files\\Tovan Zephyron  ", 0, TRUE, TRUE, kUnset, "C:\\Program Files\\Tovan Zephyron", ""},
    {"setup\t/S\t/LOG=C:\\log.txt\t/BROWSERS=navigator,explorer", 0, TRUE, TRUE, 3, "", "C:\\log.txt"},
    {"setup /BROWSERS=Explorer", 0, TRUE, FALSE, 2, "", ""},
    {"setup /browsers=NAVIGATOR", 0, TRUE, FALSE, 1, "", ""},
    {"setup /BROWSERS=explorer,navigator,explorer", 0, TRUE, FALSE, 3, "", ""},
    {"setup /BROWSERS=none /S", 0, TRUE, TRUE, 0, "", ""},
    // Quotes as Windows splits them: around the value, around the whole
    // switch, or around a part; both quotings give one value.
    {"setup /Log=\"C:\\My Logs\\setup log.txt\" /S", 0, TRUE, TRUE, kUnset, "", "C:\\My Logs\\setup log.txt"},
    {"setup \"/LOG=C:\\My Logs\\setup log.txt\" /S", 0, TRUE, TRUE, kUnset, "", "C:\\My Logs\\setup log.txt"},
    {"setup /LOG=C:\\\\\"My Logs\"\\a.txt", 0, TRUE, FALSE, kUnset, "", "C:\\My Logs\\a.txt"},
    {"setup /LOG=\"C:\\a.txt\"", 0, TRUE, FALSE, kUnset, "", "C:\\a.txt"},
    {"setup \"/S\" \"/BROWSERS=none\"", 0, TRUE, TRUE, 0, "", ""},
    // A quoted whole /D= (as PowerShell passes it) loses its quotes.
    {"setup /S \"/D=C:\\Program Files\\x\"", 0, TRUE, TRUE, kUnset, "C:\\Program Files\\x", ""},
    {"setup /S \"/d=C:\\Program Files\\x\"  ", 0, TRUE, TRUE, kUnset, "C:\\Program Files\\x", ""},
    // /NORESTART and /? are switches of their own.
    {"setup /S /NORESTART /D=C:\\x", 0, TRUE, TRUE, kUnset, "C:\\x", ""},
    {"setup /norestart", 0, TRUE, FALSE, kUnset, "", ""},
    {"setup /?", 0, TRUE, FALSE, kUnset, "", ""},
    // A quote or a slash inside /D= is refused, and a /S behind it is seen.
    {"setup /d=D:\\x /S", 1639, TRUE, TRUE, kUnset, "", ""},
    {"setup /D=C:\\Apps\\Zeph /S /LOG=C:\\d.log", 1639, TRUE, TRUE, kUnset, "", "C:\\d.log"},
    {"setup /D=\"C:\\Program Files\\x\"", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /LOG=C:\\\"My Logs\"\\a.txt", 1639, TRUE, FALSE, kUnset, "", "C:\"My"},  // \" is a quote as text
    {"setup \"/D=C:\\x", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup \"/D=C:\\x\" /S", 1639, TRUE, TRUE, kUnset, "", ""},
    {"setup \"/D=C:\\x /S\"", 1639, TRUE, FALSE, kUnset, "", ""},  // one argument: no /S in it
    {"setup /D=C:\\a\"b", 1639, TRUE, FALSE, kUnset, "", ""},
    // Everything else is refused; /S is still seen so that no box shows.
    {"setup /X", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /X /S", 1639, TRUE, TRUE, kUnset, "", ""},
    {"setup S", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup -S", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /SILENT", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /S /S", 1639, TRUE, TRUE, kUnset, "", ""},
    {"setup /? /?", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /NORESTART /norestart", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /CHECKRECORD", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /D=", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /D=   ", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup \"/D=\"", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /D C:\\x", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=opera", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=navigator,", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=,navigator", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=none,explorer", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=navigators", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /BROWSERS=explorer /BROWSERS=explorer", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /LOG=", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /LOG=\"\"", 1639, TRUE, FALSE, kUnset, "", ""},
    {"setup /LOG=a /LOG=b", 1639, TRUE, FALSE, kUnset, "", "a"},
    // A log value that the reader accepted is kept beside a refused
    // argument, so that the refusal is logged.
    {"setup /S /LOG=C:\\x.log /DIR=C:\\y", 1639, TRUE, TRUE, kUnset, "", "C:\\x.log"},
};

}  // namespace

TEST(CommandLineReader, AcceptsTheSwitchesAndRefusesAnythingElse) {
  for (const LineCase& c : kLines) {
    CommandLine read;
    EXPECT_EQ(c.code, ParseCommandLine(c.line, SETUP_SWITCHES, &read)) << c.line;
    EXPECT_EQ(c.given, read.Given) << c.line;
    EXPECT_EQ(c.silent, read.Silent) << c.line;
    EXPECT_STREQ(c.log, read.Log) << c.line;
    if (c.code) continue;
    EXPECT_EQ(c.browsers, read.Browsers) << c.line;
    EXPECT_STREQ(c.dir, read.Dir) << c.line;
  }
}

TEST(CommandLineReader, FlagsAndTheUninstallersSwitches) {
  struct Case {
    const char* line;
    DWORD accepted;
    int code;
    BOOL usage, noRestart, checkRecord;
  } cases[] = {
      {"setup /? /S", SETUP_SWITCHES, 0, TRUE, FALSE, FALSE},
      {"setup /NORESTART", SETUP_SWITCHES, 0, FALSE, TRUE, FALSE},
      {"NpU32.exe /CHECKRECORD", UNINSTALL_SWITCHES, 0, FALSE, FALSE, TRUE},
      {"NpU32.exe /checkrecord /S /NoRestart", UNINSTALL_SWITCHES, 0, FALSE, TRUE, TRUE},
      {"NpU32.exe /?", UNINSTALL_SWITCHES, 0, TRUE, FALSE, FALSE},
      // The uninstaller has no folder and no browsers to choose.
      {"NpU32.exe /D=C:\\x", UNINSTALL_SWITCHES, 1639, FALSE, FALSE, FALSE},
      {"NpU32.exe /BROWSERS=none", UNINSTALL_SWITCHES, 1639, FALSE, FALSE, FALSE},
      {"NpU32.exe /CHECKRECORD /CHECKRECORD", UNINSTALL_SWITCHES, 1639, FALSE, FALSE, TRUE},
  };
  for (const Case& c : cases) {
    CommandLine read;
    EXPECT_EQ(c.code, ParseCommandLine(c.line, c.accepted, &read)) << c.line;
    if (c.code) continue;
    EXPECT_EQ(c.usage, read.Usage) << c.line;
    EXPECT_EQ(c.noRestart, read.NoRestart) << c.line;
    EXPECT_EQ(c.checkRecord, read.CheckRecord) << c.line;
  }
}

// The reader copies nothing that does not fit: a value one character too
// long is refused whatever its quoting, and the buffers behind the values
// stay untouched.
TEST(CommandLineReader, ValuesAreBoundedToThePathBuffers) {
  struct Guarded {
    CommandLine read;
    char after[64];
  };
  const std::string longest(DIR_VALUE_MAX, 'd');
  for (int extra : {0, 1, 40, 5000}) {
    SCOPED_TRACE(extra);
    const bool fits = extra == 0;
    Guarded g;
    memset(g.after, 0x5A, sizeof g.after);
    std::string dir = "C:" + longest.substr(2) + std::string(extra, 'e');
    EXPECT_EQ(fits ? 0 : 1639, ParseCommandLine(("setup /D=" + dir).c_str(), SETUP_SWITCHES, &g.read));
    EXPECT_EQ(fits ? dir : std::string(), std::string(g.read.Dir));
    EXPECT_EQ(fits ? 0 : 1639, ParseCommandLine(("setup /S \"/D=" + dir + "\"").c_str(), SETUP_SWITCHES, &g.read));
    EXPECT_TRUE(g.read.Silent);
    std::string log = std::string(LOG_VALUE_MAX, 'l') + std::string(extra, 'e');
    for (const std::string& line : {"setup /S /LOG=" + log, "setup /S \"/LOG=" + log + "\"",
                                    "setup /S /LOG=\"" + log + "\"", "setup /LOG=\"" + log + "\" /S"}) {
      EXPECT_EQ(fits ? 0 : 1639, ParseCommandLine(line.c_str(), SETUP_SWITCHES, &g.read)) << line.size();
      EXPECT_EQ(fits ? log : std::string(), std::string(g.read.Log));
      EXPECT_TRUE(g.read.Silent) << "a /S beside the long value is still seen";
    }
    for (char c : g.after) ASSERT_EQ(0x5A, (unsigned char)c);
  }
}

// Arguments split as Windows splits them (the Win32 tests hold the same
// table against CommandLineToArgvW itself).
TEST(CommandLineReader, SplitsArgumentsAsWindowsDoes) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\\\\server\\share", {"\\\\server\\share"}},
      {"a\\\\\"b c\"", {"a\\b c"}},       // 2n backslashes, quote: n backslashes, the quote opens
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},  // 2n+1: n backslashes and a quote
      {"a\\\"b", {"a\"b"}},
      {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
      {"\"C:\\dir\\\" x", {"C:\\dir\" x"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"\"a\"", {"\"a"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"  ", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const char* cursor = c.text;
    char out[64];
    for (int n; (n = NextArgument(&cursor, out, sizeof out)) >= 0;) {
      EXPECT_EQ((size_t)n, strlen(out)) << c.text;
      got.push_back(out);
    }
    EXPECT_EQ(c.arguments, got) << c.text;
  }
  // A long argument: its whole length, and only what fits.
  std::string text = std::string(100, 'x') + "\\\\\\\\\"q\" y";
  const char* cursor = text.c_str();
  char out[8];
  EXPECT_EQ(100 + 2 + 1, NextArgument(&cursor, out, sizeof out));
  EXPECT_STREQ("xxxxxxx", out);
  EXPECT_EQ(1, NextArgument(&cursor, out, sizeof out));
  EXPECT_STREQ("y", out);
}

namespace {

std::string ReadText(const std::string& path) {
  std::vector<unsigned char> bytes;
  // A file that cannot be read looks like an empty one, so callers notice it by the number of
  // lines.
  if (!ReadWholeFile(path, &bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // For "a\r\nb\r\n" the breaks are found at 1 and 4, and at moves from 0 to 3 to 6, the size of
  // the text. A tail without a break is not added to the result, but leaves at short of the size
  // and fails the check below.
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "the log ends with a whole line";
  return lines;
}

// The text behind the process id and the time ("[1234] 12.345 ").
std::string Event(const std::string& line) {
  const std::string pid = "[" + std::to_string(GetCurrentProcessId()) + "] ";
  EXPECT_EQ(0u, line.compare(0, pid.size(), pid)) << line;
  std::string rest = line.compare(0, pid.size(), pid) == 0 ? line.substr(pid.size()) : line;
  size_t blank = rest.find(' ');
  std::string time = rest.substr(0, blank);
  size_t dot = time.find('.');
  EXPECT_TRUE(dot != std::string::npos && time.size() - dot == 4 && dot > 0) << line;
  return blank == std::string::npos ? "" : rest.substr(blank + 1);
}

// State is global and outlives each test, so whatever a test changes in it and another would feel
// has to be put back in TearDown.
class InstallLog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    lstrcpyA(State.AppCaption, "Zephyron! Installer");
  }
  void TearDown() override {
    // Runs also after tests that closed the log themselves or never got it open, so closing twice
    // must stay harmless. It comes before dir_ is destroyed, while the log's folder is still
    // there.
    CloseInstallLog();
    State.Silent = FALSE;
    State.ReportedError = 0;
    FreePathBuffers();
  }
  TempDir dir_;
};

}  // namespace

TEST_F(InstallLog, LinesAreUtf8AppendedAndWholeEvenWhenClosedAtOnce) {
  const std::string path = dir_.file("setup log.txt");
  LogLine("not open: %s", "nothing is written");
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  // The byte E9 is an accented e in the Western code page and must arrive in the file as the two
  // UTF-8 bytes C3 A9.
  LogLine("start: %s, %lu KB", "C:\\Caf\xE9\\setup.exe", (unsigned long)992);
  // Each line is in the file at once: nothing waits for the close.
  EXPECT_EQ(1u, Lines(ReadText(path)).size());
  LogLine("message %u: %s", 49u, "first\n\nsecond");
  CloseInstallLog();
  LogLine("closed: %s", "nothing is written");
  // Opening the same path again must keep the two lines of the first session; with the long line
  // that makes three. The count also proves that the two calls made while the log was closed left
  // nothing.
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  LogLine("%s", std::string(2000, 'x').c_str());
  CloseInstallLog();

  std::vector<std::string> lines = Lines(ReadText(path));
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("start: C:\\Caf\xC3\xA9\\setup.exe, 992 KB", Event(lines[0]));
  EXPECT_EQ("message 49: first  second", Event(lines[1])) << "a line break inside an event stays in its line";
  // Cut where the system's wvsprintfA cuts it: 1024 bytes with or without the terminator.
  const std::string cut = Event(lines[2]);
  EXPECT_TRUE(cut == std::string(1024, 'x') || cut == std::string(1023, 'x')) << cut.size() << " characters";
}

TEST_F(InstallLog, LogThatCannotBeOpenedSaysSo) {
  EXPECT_FALSE(OpenInstallLog(dir_.file("missing folder\\log.txt").c_str()));
  EXPECT_NE(0u, GetLastError()) << "the system's reason is kept";
  LogLine("%s", "nowhere");
}

// A link planted at the log's name is refused, and what it points to is
// not written; so is a folder.
TEST_F(InstallLog, LinkOrFolderAtTheNameIsRefused) {
  std::string folder = dir_.path();
  folder.pop_back();
  EXPECT_FALSE(OpenInstallLog(folder.c_str()));
#ifndef _WIN32
  // Wine shows a link to a file as a plain file: planted on the host only.
  const std::string target = dir_.file("precious.txt"), link = dir_.file("log.txt");
  ASSERT_TRUE(WriteWholeFile(target, std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  EXPECT_FALSE(OpenInstallLog(link.c_str()));
  LogLine("%s", "must not reach the target");
  EXPECT_EQ("keep", ReadText(target));
#endif
}

TEST_F(InstallLog, WideLinesKeepWhatTheCodePageCannotHold) {
  const std::string path = dir_.file("log.txt");
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  const WCHAR text[] = {'C', ':', '\\', 0x0417, 0x0430, '\\', 's', '.', 'e', 'x', 'e'};
  LogWideLine(text, 11);
  CloseInstallLog();
  std::vector<std::string> lines = Lines(ReadText(path));
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("C:\\\xD0\x97\xD0\xB0\\s.exe", Event(lines[0]));
}

TEST_F(InstallLog, SilentRunAnswersEveryQuestionFromItsTableAndLogsIt) {
  const std::string path = dir_.file("log.txt");
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  State.Silent = TRUE;
  lstrcpyA(State.ErrorPath, "C:\\Setup\\setup.exe");
  struct Case {
    const char* what;
    int (*ask)();
    int answer;
  } cases[] = {
      {"read error", [] { return ShowMessageText(nullptr, 34, "C:\\setup.exe", MB_RETRYCANCEL); }, IDCANCEL},
      {"write error", [] { return AskRetryCancel(nullptr, 35, "C:\\x.dll"); }, IDCANCEL},
      {"write protected", [] { SetLastError(32); return AskAbortRetryIgnore(nullptr, 36, "C:\\x.dll"); }, IDABORT},
      {"shared component in use", [] { return AskRetryCancel(nullptr, 39, "kdrs32.dll"); }, IDCONTINUE},
      {"not enough space", [] { return ShowMessage(nullptr, 42, MB_ABORTRETRYIGNORE | MB_ICONASTERISK); }, IDABORT},
      {"create the directory", [] { return ShowMessageText(nullptr, 49, "C:\\A", MB_YESNO); }, IDYES},
      {"old Navigator", [] { return ShowMessage(nullptr, 69, MB_YESNO); }, IDYES},
      {"Navigator not found", [] { return ShowMessage(nullptr, 70, MB_YESNO); }, IDYES},
      {"old Explorer", [] { return ShowMessage(nullptr, 74, MB_YESNO); }, IDYES},
      {"Explorer not found", [] { return ShowMessage(nullptr, 75, MB_YESNO); }, IDYES},
      {"another question", [] { return ShowMessage(nullptr, 43, MB_YESNO); }, IDCANCEL},
      {"a notice", [] { return ShowWarning(nullptr, 38); }, IDOK},
      {"a failure", [] { ReportError(nullptr, 35); return IDOK; }, IDOK},
  };
  MessageScript script;  // no box may be shown
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.answer, c.ask()) << c.what;
  }
  EXPECT_TRUE(script.boxes().empty());
  EXPECT_EQ(35, State.ReportedError);
  CloseInstallLog();

  std::vector<std::string> lines = Lines(ReadText(path));
  ASSERT_EQ(std::size(cases), lines.size());
  // A failed file operation's line carries the system's error code.
  EXPECT_EQ("message 36: C:\\x.dll: Cannot remove this file because it is write protected. [Abort] (system error 32)",
            Event(lines[2]));
  EXPECT_EQ("message 39: kdrs32.dll in use! Please, close all applications and retry. [go on]", Event(lines[3]));
  EXPECT_EQ("message 35: C:\\Setup\\setup.exe: write error! [OK]", Event(lines[12]));
}

TEST_F(InstallLog, WizardShowsTheBoxAndLogsTheUsersAnswer) {
  const std::string path = dir_.file("log.txt");
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  // The scripted answer is No because a silent run answers 49 with Yes; a result of IDNO can
  // therefore only come from the box.
  MessageScript script({IDNO});
  EXPECT_EQ(IDNO, ShowMessageText(nullptr, 49, "C:\\A", MB_YESNO));
  EXPECT_EQ(1u, script.boxes().size());
  CloseInstallLog();
  std::vector<std::string> lines = Lines(ReadText(path));
  ASSERT_EQ(1u, lines.size());
  // A position of 0 means the event starts with this text; the rest of the message is left open
  // except for the answer at its end.
  EXPECT_EQ(0u, Event(lines[0]).find("message 49: The directory C:\\A does not exist.")) << lines[0];
  EXPECT_EQ(std::string("[No]"), lines[0].substr(lines[0].size() - 4));
}
