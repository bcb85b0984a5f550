// The install folder's normal form: the text's judgement on every build, the
// whole normalisation against the real file system under Wine.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "common/install_folder.h"
#include "common/setup_state.h"
#include "resources/string_ids.h"
#include "test_support.h"

TEST(FolderText, RootsRelativePathsAndNamesThatWindowsWouldChange) {
  struct { const char* text; int refusal; } cases[] = {
    {"C:\\Program Files\\Tovan\\Zephyron", 0},
    {"C:\\Apps\\\\Zephyron", 0},
    {"C:\\Tovan\\..\\Zephyron", 0},  // resolved, not refused
    {"C:\\Tovan\\.\\Zephyron\\", 0},
    {"\\\\server\\share\\Zephyron", 0},
    {"C:/Apps/Zephyron", 0},
    {"C:\\", MSG_FOLDER_NOT_BELOW_ROOT},
    {"C:\\\\", MSG_FOLDER_NOT_BELOW_ROOT},
    {"D:x", MSG_FOLDER_NOT_BELOW_ROOT},
    {"D:", MSG_FOLDER_NOT_BELOW_ROOT},
    {"\\\\server\\share\\", MSG_FOLDER_NOT_BELOW_ROOT},
    {"\\\\server\\share", MSG_FOLDER_NOT_BELOW_ROOT},
    {"\\\\server", MSG_FOLDER_NOT_BELOW_ROOT},
    {"\\\\?\\C:\\Zephyron", MSG_FOLDER_NOT_BELOW_ROOT},
    {"\\\\.\\C:\\Zephyron", MSG_FOLDER_NOT_BELOW_ROOT},
    {"C:\\Tovan\\Zephyron.", MSG_FOLDER_BAD_NAME},
    {"C:\\Tovan\\Zephyron ", MSG_FOLDER_BAD_NAME},
    {"C:\\Tovan. \\Zephyron", MSG_FOLDER_BAD_NAME},
    {"C:\\Tovan\\...\\Zephyron", MSG_FOLDER_BAD_NAME},
    {"C:\\Tovan\\CON\\Zephyron", MSG_FOLDER_BAD_NAME},
    {"C:\\Tovan\\lpt1.txt", MSG_FOLDER_BAD_NAME},
    {"C:\\Tovan\\CONSOLE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, JudgeFolderText(c.text)) << c.text;
}

#ifdef _WIN32
// Each spelling of a folder comes out as one text; what Windows would
// change, and a root reached by "..", is refused.
TEST(InstallFolder, NormalFormOfEachSpelling) {
  TempDir dir;
  std::string base = dir.path().substr(0, dir.path().size() - 1);  // no trailing backslash
  char shortBase[MAX_PATH];
  ASSERT_GT(GetShortPathNameA(base.c_str(), shortBase, MAX_PATH), 0u);
  CreateDirectoryA((base + "\\Zephyron").c_str(), nullptr);
  struct { std::string typed; int refusal; std::string normal; } cases[] = {
    {base + "\\Apps\\\\Zephyron", 0, base + "\\Apps\\Zephyron"},
    {base + "\\Tovan\\..\\Zephyron", 0, base + "\\Zephyron"},
    {base + "\\Zephyron\\", 0, base + "\\Zephyron"},
    {std::string(shortBase) + "\\Zephyron\\New", 0, base + "\\Zephyron\\New"},
    {base + "/Zephyron", 0, base + "\\Zephyron"},
    {base + "\\Tovan\\Zephyron.", MSG_FOLDER_BAD_NAME, ""},
    {"C:\\", MSG_FOLDER_NOT_BELOW_ROOT, ""},
    {"C:\\Tovan\\..\\..", MSG_FOLDER_NOT_BELOW_ROOT, ""},
    {base + "\\" + std::string(260, 'x'), MSG_INVALID_DIRECTORY, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    char folder[PATH_SIZE];
    lstrcpynA(folder, c.typed.c_str(), PATH_SIZE);
    if (c.typed.size() >= PATH_SIZE) continue;
    EXPECT_EQ(c.refusal, NormalizeInstallFolder(folder));
    if (!c.refusal) EXPECT_EQ(0, lstrcmpiA(c.normal.c_str(), folder)) << folder;
  }
  RemoveDirectoryA((base + "\\Zephyron").c_str());
}

// A name that is a file is no folder to install into.
TEST(InstallFolder, ExistingFileIsRefused) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.file("plain"), {'x'}));
  char folder[PATH_SIZE];
  lstrcpyA(folder, dir.file("plain").c_str());
  EXPECT_EQ(MSG_FOLDER_BAD_NAME, NormalizeInstallFolder(folder));
}
#endif
