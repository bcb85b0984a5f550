// The deployment switches: the command-line reader, the silent answers of the
// message routines, and the installation log.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "common/install_log.h"
#include "common/setup_state.h"
#include "shell/command_line.h"
#include "common/messages.h"
#include "test_support.h"

namespace {

// One command line and what the parser must make of it. The browsers, dir and log columns count
// only in rows whose code is 0, because the test leaves a refused line after checking given and
// silent.
struct LineCase {
  const char* line;
  int code;
  BOOL given, silent;
  // A bit set: navigator is 1, explorer is 2, both together 3. The word none gives 0, which
  // differs from kUnset, the value when the switch is absent.
  DWORD browsers;
  const char* dir;  // null: not given
  const char* log;
};

const DWORD kUnset = BROWSERS_UNSET;

// Repeats are judged at two levels. A browser named twice within one list sets the same bit again,
// so explorer,navigator,explorer is 2, then 2|1 = 3, then still 3. The same switch given twice on
// a line is refused with 1639, even with an equal value.
const LineCase kLines[] = {
    // The program's name alone, quoted or not, with blanks behind it.
    {"setup.exe", 0, FALSE, FALSE, kUnset, nullptr, nullptr},
    {"\"C:\\My Setup\\setup.exe\"   ", 0, FALSE, FALSE, kUnset, nullptr, nullptr},
    {"\"C:\\My Setup\\setup.exe\"/S", 0, TRUE, TRUE, kUnset, nullptr, nullptr},
    {"C:\\setup.exe /S", 0, TRUE, TRUE, kUnset, nullptr, nullptr},
    {"C:\\setup.exe /s", 0, TRUE, TRUE, kUnset, nullptr, nullptr},
    // /D= takes the rest of the line, blanks inside, none at its end.
    {"setup /S /D=C:\\Program Files\\Tovan Zephyron  ", 0, TRUE, TRUE, kUnset, "C:\\Program Files\\Tovan Zephyron",
     nullptr},
    {"setup /d=D:\\x /S", 0, TRUE, FALSE, kUnset, "D:\\x /S", nullptr},
    {"setup\t/S\t/LOG=C:\\log.txt\t/BROWSERS=navigator,explorer", 0, TRUE, TRUE, 3, nullptr, "C:\\log.txt"},
    {"setup /BROWSERS=Explorer", 0, TRUE, FALSE, 2, nullptr, nullptr},
    {"setup /browsers=NAVIGATOR", 0, TRUE, FALSE, 1, nullptr, nullptr},
    {"setup /BROWSERS=explorer,navigator,explorer", 0, TRUE, FALSE, 3, nullptr, nullptr},
    {"setup /BROWSERS=none /S", 0, TRUE, TRUE, 0, nullptr, nullptr},
    // A quoted log path may hold blanks.
    {"setup /Log=\"C:\\My Logs\\setup log.txt\" /S", 0, TRUE, TRUE, kUnset, nullptr, "C:\\My Logs\\setup log.txt"},
    {"setup /LOG=\"C:\\a.txt\"", 0, TRUE, FALSE, kUnset, nullptr, "C:\\a.txt"},
    // Everything else is refused; /S is still seen so that no box shows.
    {"setup /X", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /X /S", 1639, TRUE, TRUE, kUnset, nullptr, nullptr},
    {"setup S", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup -S", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /SILENT", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /S /S", 1639, TRUE, TRUE, kUnset, nullptr, nullptr},
    {"setup /D=", 1639, TRUE, FALSE, kUnset, "", nullptr},
    {"setup /D=   ", 1639, TRUE, FALSE, kUnset, "", nullptr},
    {"setup /D=\"C:\\Program Files\\x\"", 1639, TRUE, FALSE, kUnset, "\"C:\\Program Files\\x\"", nullptr},
    {"setup /D C:\\x", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=opera", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=navigator,", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=,navigator", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=none,explorer", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=navigators", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /BROWSERS=explorer /BROWSERS=explorer", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /LOG=", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /LOG=\"\"", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /LOG=\"C:\\a b.txt", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /LOG=\"C:\\a.txt\"x", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
    {"setup /LOG=a /LOG=b", 1639, TRUE, FALSE, kUnset, nullptr, nullptr},
};

// The parser hands back a pointer and a length, so the value is copied by its count and not up to
// a terminator. Null becomes an empty string, which means a switch not given and an empty value
// compare equal here.
std::string Value(const char* p, int n) { return p ? std::string(p, (size_t)n) : std::string(); }

}  // namespace

TEST(CommandLineReader, AcceptsTheSwitchesAndRefusesAnythingElse) {
  for (const LineCase& c : kLines) {
    // A new object for each row, so that no result of the row before can satisfy a check.
    CommandLine read;
    EXPECT_EQ(c.code, ParseCommandLine(c.line, &read)) << c.line;
    EXPECT_EQ(c.given, read.Given) << c.line;
    EXPECT_EQ(c.silent, read.Silent) << c.line;
    if (c.code) continue;
    EXPECT_EQ(c.browsers, read.Browsers) << c.line;
    EXPECT_EQ(std::string(c.dir ? c.dir : ""), Value(read.Dir, read.DirLength)) << c.line;
    EXPECT_EQ(std::string(c.log ? c.log : ""), Value(read.Log, read.LogLength)) << c.line;
  }
}

TEST(CommandLineReader, ValuesAreBoundedToThePathBuffers) {
  // Two characters short of the buffer size is the longest directory accepted; a log path may be
  // one longer. Were PATH_SIZE 260, a directory of 258 would pass and 259 fail, while a log path
  // of 259 would pass and 260 fail. Replacing the first two characters of this string by C: keeps
  // its length, replacing only one makes it one longer.
  const std::string longest(PATH_SIZE - 2, 'd');
  CommandLine read;
  EXPECT_EQ(0, ParseCommandLine(("setup /D=C:" + longest.substr(2)).c_str(), &read));
  // Only the length is looked at: the temporary string with the command line is gone after the
  // call's statement, and a pointer into it would dangle.
  EXPECT_EQ(PATH_SIZE - 2, read.DirLength);
  EXPECT_EQ(1639, ParseCommandLine(("setup /D=C:" + longest.substr(1)).c_str(), &read));
  EXPECT_EQ(0, ParseCommandLine(("setup /LOG=" + std::string(PATH_SIZE - 1, 'l')).c_str(), &read));
  EXPECT_EQ(1639, ParseCommandLine(("setup /LOG=" + std::string(PATH_SIZE, 'l')).c_str(), &read));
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

// The text behind the time ("12.345 ").
std::string Event(const std::string& line) {
  // In "12.345 start" the blank is at 6 and the dot at 2, so 6 - 2 = 4 is the dot with its three
  // decimals. A line without a blank is taken as all time and gives an empty event.
  size_t blank = line.find(' ');
  std::string time = line.substr(0, blank);
  size_t dot = time.find('.');
  EXPECT_TRUE(dot != std::string::npos && time.size() - dot == 4 && dot > 0) << line;
  return blank == std::string::npos ? "" : line.substr(blank + 1);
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
  // Has no check of its own: the call just has to return although no log is open.
  LogLine("%s", "nowhere");
}

// The answer hangs on the message number and not on the buttons: 49 and 43 are both asked with Yes
// and No, yet one yields IDYES and the other IDCANCEL, which is no button of that box. Likewise 39
// yields IDCONTINUE from a Retry/Cancel question, logged as "go on".
TEST_F(InstallLog, SilentRunAnswersEveryQuestionFromItsTableAndLogsIt) {
  const std::string path = dir_.file("log.txt");
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  State.Silent = TRUE;
  // ReportError in the last row is given no path; its log line must name this one, so the earlier
  // rows must not overwrite it.
  lstrcpyA(State.ErrorPath, "C:\\Setup\\setup.exe");
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything from the test.
    int (*ask)();
    int answer;
  } cases[] = {
      {"read error", [] { return ShowMessageText(nullptr, 34, "C:\\setup.exe", MB_RETRYCANCEL); }, IDCANCEL},
      {"write error", [] { return AskRetryCancel(nullptr, 35, "C:\\x.dll"); }, IDCANCEL},
      {"write protected", [] { return AskAbortRetryIgnore(nullptr, 36, "C:\\x.dll"); }, IDABORT},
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
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.ask()) << c.what;
  EXPECT_TRUE(script.boxes().empty());
  // The row for ReportError returns IDOK by itself, so what the routine really did shows only here
  // and in its log line.
  EXPECT_EQ(35, State.ReportedError);
  CloseInstallLog();

  std::vector<std::string> lines = Lines(ReadText(path));
  // One line per row in the same order, so lines[i] belongs to cases[i]; the indexes 2, 3 and 12
  // below follow from that and must move with the table.
  ASSERT_EQ(std::size(cases), lines.size());
  EXPECT_EQ("message 36: C:\\x.dll: Cannot remove this file because it is write protected. [Abort]", Event(lines[2]));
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
