// The Start Menu items as shell links: what the links hold (read back with
// the shell's own link object) for the cases the Program Manager commands
// have, and a removal that keeps what the user put into the group.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <shlobj.h>
#include <string>

#include "common/setup_state.h"
#include "engine/shell_links.h"

namespace {

// Creates the Start Menu links in the real Programs folders of this user and of all users, reads
// them back through COM and removes them again. The install folder and readme name are passed
// through the shared State, so a test fills both before it creates links. COM must be initialised
// before a link is read, which the fixture does. Its teardown clears both folders, so that a test
// that stopped early does not leave its links to the next.
struct LinkSeen {
  bool read = false;
  std::string target, working, arguments;
};

// Loads the file through IPersistFile, then reads the fields through IShellLinkA of the same
// object. A link file that does not exist fails in Load and leaves read false, which the tests
// take as the sign that there is no link.
LinkSeen ReadLink(const std::string& path) {
  LinkSeen seen;
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link)))
    return seen;
  IPersistFile* file = nullptr;
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file)) && SUCCEEDED(file->Load(wide, STGM_READ))) {
    char text[MAX_PATH] = "";
    seen.read = true;
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) seen.target = text;
    // Cleared so that a call that succeeds without writing cannot pass the previous field's text
    // on as its own.
    text[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) seen.working = text;
    text[0] = 0;
    if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) seen.arguments = text;
  }
  if (file) file->Release();
  link->Release();
  return seen;
}

std::string GroupDir(bool allUsers) {
  char dir[MAX_PATH] = "";
  SHGetFolderPathA(nullptr, allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, nullptr, 0, dir);
  return std::string(dir) + "\\Zephyron!\\";
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ShellLinks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    // The names come from the string table that this program carries.
    State.Instance = GetModuleHandleA(nullptr);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    // The user's file goes first: removal leaves a group that still holds one, so the other order
    // would leave the folder behind.
    for (bool allUsers : {false, true}) {
      DeleteFileA((GroupDir(allUsers) + "mine.txt").c_str());
      RemoveStartMenuLinks(allUsers);
    }
    CoUninitialize();
    FreePathBuffers();
  }
};

TEST_F(ShellLinks, LinksHoldWhatTheProgramManagerCommandsGive) {
  struct Case {
    bool allUsers;
    const char* installDir;
    const char* readme;
    const char* working;  // the working folder: the install folder without its backslash
  } cases[] = {
      {true, "C:\\Tovan\\Zephyron\\", "", "C:\\Tovan\\Zephyron"},
      {false, "C:\\Program Files\\Tovan (x86), Zephyron\\", "readme.txt", "C:\\Program Files\\Tovan (x86), Zephyron"},
      // A drive root keeps its backslash: "C:" alone would be the drive's
      // current folder.
      {true, "D:\\", "read me.txt", "D:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installDir) + (c.allUsers ? ", all users" : ", this user"));
    lstrcpyA(State.InstallDir, c.installDir);
    lstrcpyA(State.ReadmeName, c.readme);
    ASSERT_EQ(0, CreateStartMenuLinks(c.allUsers));
    std::string group = GroupDir(c.allUsers);
    LinkSeen uninstall = ReadLink(group + "Uninstall Zephyron!.lnk");
    ASSERT_TRUE(uninstall.read);
    EXPECT_STRCASEEQ((std::string(c.installDir) + "NpU32.exe").c_str(), uninstall.target.c_str());
    EXPECT_STRCASEEQ(c.working, uninstall.working.c_str());
    EXPECT_EQ("", uninstall.arguments);
    LinkSeen readme = ReadLink(group + "Read me.lnk");
    EXPECT_EQ(c.readme[0] != 0, readme.read);
    if (readme.read) {
      EXPECT_STRCASEEQ((std::string(c.installDir) + c.readme).c_str(), readme.target.c_str());
      EXPECT_STRCASEEQ(c.working, readme.working.c_str());
    }
    // The second case looks at the all-users folder that the first one filled, so this also relies
    // on the removal that ends each round.
    EXPECT_FALSE(Exists(GroupDir(!c.allUsers))) << "only the folder asked for";
    // The result counts the links deleted: two with a readme, one without. Without a group folder
    // it is -1.
    EXPECT_EQ(c.readme[0] ? 2 : 1, RemoveStartMenuLinks(c.allUsers));
    EXPECT_FALSE(Exists(group));
  }
}

TEST_F(ShellLinks, RemovalKeepsWhatTheUserAddedAndSaysWhenThereIsNoGroup) {
  EXPECT_EQ(-1, RemoveStartMenuLinks(false));
  lstrcpyA(State.InstallDir, "C:\\Tovan\\Zephyron\\");
  State.ReadmeName[0] = 0;
  ASSERT_EQ(0, CreateStartMenuLinks(false));
  HANDLE mine = CreateFileA((GroupDir(false) + "mine.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, mine);
  CloseHandle(mine);
  EXPECT_EQ(1, RemoveStartMenuLinks(false));
  EXPECT_FALSE(Exists(GroupDir(false) + "Uninstall Zephyron!.lnk"));
  EXPECT_TRUE(Exists(GroupDir(false) + "mine.txt")) << "the group stays with the user's own file";
}

}  // namespace
#endif
