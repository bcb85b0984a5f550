// What the recovery accepts from a journal: a table of lines that a run can
// have written and of lines that it cannot (the roots come from the
// journal's key; here they are given).
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/journal.h"
#include "engine/journal_rules.h"

namespace {

JournalRoots Roots() {
  JournalRoots r = {};
  strcpy(r.Folder, "C:\\Program Files\\Tovan\\Zephyron\\");
  strcpy(r.System, "C:\\windows\\system32\\");
  strcpy(r.Plugins[0], "C:\\Nav\\Plugins\\");
  r.PluginCount = 1;
  memcpy(r.Shared, "kdrs32.dll\0\0", 12);
  const char made[] = "C:\\Program Files\\Tovan\\\0C:\\Program Files\\Tovan\\Zephyron\\\0\0";
  memcpy(r.Made, made, sizeof made);
  return r;
}

// One journal line as the replay holds it: a B line cut at its bar, one
// without a bar of no kind.
int Judge(const JournalRoots& roots, const std::string& line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  text.push_back(0);
  if (text[0] == 'B') {
    size_t bar = line.find('|');
    if (bar == std::string::npos) text[0] = '?';
    else text[bar] = 0;
  }
  char* lines[1] = {text.data()};
  return FirstForeignLine(&roots, lines, 1);
}

TEST(JournalRules, LinesThatARunCanHaveWrittenAndLinesThatItCannot) {
  const JournalRoots roots = Roots();
  struct { const char* line; bool sound; } cases[] = {
    // The roots are the key's: a line that names one is no run's.
    {"D C:\\Program Files\\Tovan\\Zephyron\\", false},
    {"P C:\\Nav\\Plugins\\", false},
    {"P C:\\", false},
    {"N C:\\Program Files\\Tovan\\Zephyron\\npsa32.exe", true},
    {"N C:\\program files\\tovan\\zephyron\\sub\\a.dat", true},
    {"N C:\\Nav\\Plugins\\npkdr32.dll", true},
    {"N C:\\Victim\\report.doc", false},
    {"N C:\\Program Files\\Tovan\\Zephyron\\..\\..\\x.dll", false},
    {"N C:\\Program Files\\Tovan\\Zephyron\\.\\x.dll", false},
    {"N C:\\Program Files\\Tovan\\Zephyron\\\\x.dll", false},
    {"N C:\\Program Files\\Tovan\\Zephyron\\x.dll.", false},
    {"N C:\\Program Files\\Tovan\\Zephyron\\x.dll ", false},
    {"N C:\\Program Files\\Tovan\\Zephyron", false},  // the root itself is no file
    {"N C:\\Program Files\\Tovan\\ZephyronX\\a.dll", false},
    {"N Program Files\\Tovan\\Zephyron\\a.dll", false},
    {"N C:/Program Files/Tovan/Zephyron/a.dll", false},
    {"N C:\\windows\\system32\\kdrs32.~ll", true},
    {"W C:\\windows\\system32\\KDRS32.DLL", true},
    {"W C:\\windows\\system32\\wsock32.dll", false},  // the system folder: shared names only
    {"W C:\\windows\\system32\\drivers\\kdrs32.dll", false},
    {"B C:\\windows\\system32\\bak1F.tmp|C:\\windows\\system32\\kdrs32.dll", true},
    {"B C:\\Program Files\\Tovan\\Zephyron\\BAKA0B1.TMP|C:\\Program Files\\Tovan\\Zephyron\\npsa32.exe", true},
    {"B C:\\Users\\Public\\bak1.tmp|C:\\Program Files\\Tovan\\Zephyron\\npsa32.exe", false},  // another folder
    {"B C:\\Program Files\\Tovan\\Zephyron\\sub\\bak1.tmp|C:\\Program Files\\Tovan\\Zephyron\\npsa32.exe", false},
    {"B C:\\Program Files\\Tovan\\Zephyron\\evil.dll|C:\\Program Files\\Tovan\\Zephyron\\npsa32.exe", false},
    {"B C:\\Program Files\\Tovan\\Zephyron\\bak12345.tmp|C:\\Program Files\\Tovan\\Zephyron\\npsa32.exe", false},
    {"B C:\\windows\\system32\\bak1.tmp|C:\\windows\\system32\\wsock32.dll", false},
    {"B C:\\Program Files\\Tovan\\Zephyron\\bak1.tmp", false},  // no target
    {"S C:\\windows\\system32\\kdrs32.~ll", true},
    {"S C:\\windows\\system32\\kdrs32.dll", false},  // not a tilde name
    {"S C:\\windows\\system32\\other.~ll", false},  // a tilde name, but not of a shared name
    {"F C:\\Program Files\\Tovan\\Zephyron", true},
    {"F C:\\Program Files\\Tovan\\Zephyron\\sub\\", true},
    {"F C:\\Program Files\\Tovan", true},  // made by the directory page
    {"F C:\\Program Files", false},         // above the install folder, not made by the page
    {"F C:\\", false},
    {"F C:\\Elsewhere", false},
    {"K ", true},
    {"K C:\\x", false},
    {"X C:\\Program Files\\Tovan\\Zephyron\\a.dll", false},
    {"? ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sound ? -1 : 0, Judge(roots, c.line)) << c.line;
}

// A shared name that is itself a tilde name vouches for the tilde file, not
// for the system file that the forward rename would give it the name of.
TEST(JournalRules, DeferredLineNeedsItsRealNameAllowedToo) {
  JournalRoots roots = Roots();
  memcpy(roots.Shared, "kdrs32.~ll\0\0", 12);
  EXPECT_EQ(-1, Judge(roots, "N C:\\windows\\system32\\kdrs32.~ll"));
  EXPECT_EQ(0, Judge(roots, "S C:\\windows\\system32\\kdrs32.~ll"));
}

// One foreign line among sound ones: its index.
TEST(JournalRules, FirstForeignLineIsNamed) {
  const JournalRoots roots = Roots();
  std::string texts[] = {"F C:\\Program Files\\Tovan\\Zephyron", "N C:\\Program Files\\Tovan\\Zephyron\\a.dll",
                         "N C:\\Victim\\report.doc", "K "};
  char* lines[4];
  for (int i = 0; i < 4; ++i) lines[i] = &texts[i][0];
  EXPECT_EQ(2, FirstForeignLine(&roots, lines, 4));
  EXPECT_EQ(-1, FirstForeignLine(&roots, lines, 2));
}

TEST(JournalRules, RootsAreFoldersBelowADrive) {
  struct { const char* path; bool root; } cases[] = {
    {"C:\\Program Files\\Tovan\\Zephyron\\", true}, {"C:\\", false}, {"C:\\a", false}, {"C:a\\", false},
    {"\\\\server\\share\\", false}, {"C:\\a\\..\\", false}, {"C:\\a.\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.root, IsRootFolder(c.path) != 0) << c.path;
}

}  // namespace
