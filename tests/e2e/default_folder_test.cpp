// The proposed install directory on a machine without an earlier
// installation: the Program Files directory that the registry names, with the
// product's folder below it; the drive root only when the registry names
// none. Followed as proposed, it passes the directory page's checks (spaces,
// parentheses) and ends up in the Start Menu item and the uninstall string.
#include <gtest/gtest.h>

#include "install_harness.h"
#include "pages_support.h"

namespace e2e {
namespace {

const char kWindowsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

struct DefaultCase {
  const char* name;
  const char* programFiles;  // null: as the prefix has it; "": the value removed
  const char* proposed;      // as the directory page's edit shows it
};

const DefaultCase kDefaultCases[] = {
    {"ProgramFiles", nullptr, "C:\\Program Files\\Tovan\\Zephyron"},
    // A 32-bit program on 64-bit Windows reads this value.
    {"ProgramFilesX86", "C:\\Program Files (x86)", "C:\\Program Files (x86)\\Tovan\\Zephyron"},
    {"NoProgramFilesValue", "", "c:\\Tovan\\Zephyron"},
};

class DefaultFolderTest : public InstallScenario, public testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultFolderTest, ProposedFolderIsInstalledToAndRecorded) {
  const DefaultCase& c = GetParam();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  if (c.programFiles && !c.programFiles[0]) {
    RegDeleteValueA(key, "ProgramFilesDir");
  } else if (c.programFiles) {
    RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.programFiles),
                   static_cast<DWORD>(strlen(c.programFiles) + 1));
  }
  RegCloseKey(key);
  PlaceBothBrowsers();

  SetupRun run;
  ASSERT_TRUE(run.Start(DemoCopy()));
  HWND welcome = nullptr, directory = nullptr;
  ASSERT_TRUE(run.WaitPage(kWelcome, &welcome, nullptr, 15000));
  ASSERT_TRUE(Click(welcome, kNext));
  ASSERT_TRUE(run.WaitPage(kDirectory, &directory, welcome));
  EXPECT_EQ(ItemText(directory, 101), c.proposed);
  // The free space of the proposed folder's drive is measured like any other.
  EXPECT_NE(ItemText(directory, 132).find("Kb"), std::string::npos) << ItemText(directory, 132);
  // Next without typing: the page's checks take it, and create it on Yes.
  ASSERT_TRUE(Click(directory, kNext));
  ASSERT_TRUE(AnswerMessageBox(run.pid(), pages::Message(49, c.proposed), IDYES));
  HWND page = nullptr;
  ASSERT_TRUE(run.WaitPage(kBrowsers, &page, directory)) << "the proposed folder did not pass the directory page";
  InstallOutcome outcome;
  Install(&run, page, &outcome);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.succeeded);
  Leave(&run, outcome);

  const std::string dir = std::string(c.proposed) + "\\";
  EXPECT_TRUE(SameContent(dir + "npsa32.exe", DemoSource("npsa32.exe"))) << dir << "npsa32.exe";
  EXPECT_TRUE(FileExists(dir + "NpU32.exe"));
  std::string text;
  EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", &text));
  EXPECT_EQ(text, "\"" + dir + "NpU32.exe\"");
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "CurDir", &text));
  EXPECT_EQ(text, c.proposed);
  std::vector<ShellLink> links = GroupLinks("Zephyron!");
  ASSERT_EQ(links.size(), 1u) << "in " << ProgramsMenuDir() << "Zephyron!";
  EXPECT_EQ(Lower(links[0].target), Lower(dir + "NpU32.exe"));
  EXPECT_EQ(Lower(StripBackslash(links[0].workingDir)), Lower(StripBackslash(dir)));
}

INSTANTIATE_TEST_SUITE_P(Install, DefaultFolderTest, testing::ValuesIn(kDefaultCases),
                         [](const testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
