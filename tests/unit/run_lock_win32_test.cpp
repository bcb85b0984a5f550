// The Win32 side of the command line and the run lock: the splitting
// against the system's own CommandLineToArgvW, the rule for an existing data
// folder, and the descriptor that the data folder is made with. Wine keeps
// no descriptor (it reports one made from the Unix file mode), so the
// descriptor is checked as handed to CreateDirectoryA, through a seam.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/run_ledger.h"
#include "common/data_folder.h"
#include "common/private_folder.h"
#include "common/run_mutex.h"
#include "common/setup_state.h"
#include "common/test_seams.h"

namespace {

std::vector<std::string> SystemSplit(const std::string& text) {
  std::wstring wide = L"prog " + std::wstring(text.begin(), text.end());
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> out;
  for (int i = 1; argv && i < count; ++i) {
    std::wstring a = argv[i];
    out.push_back(std::string(a.begin(), a.end()));
  }
  LocalFree(argv);
  return out;
}

std::vector<std::string> OurSplit(const std::string& text) {
  std::vector<std::string> out;
  const char* cursor = text.c_str();
  char argument[512];
  while (NextArgument(&cursor, argument, sizeof argument) >= 0) out.push_back(argument);
  return out;
}

TEST(CommandLineSplit, SplitsAsCommandLineToArgvW) {
  const char* fixed[] = {
      "a b", "\"a b\"", "a\\\\\"b c\"", "a\\\\\\\"b", "\"a\"\"b\"", "\"\"\"a\"", "\"\"\"\"", "\"a\"\"\"b\"",
      "\\\\\\", "x\\\"", "\"C:\\Program Files\\\" /S", "/LOG=\"C:\\a b.log\"", "\"/LOG=C:\\a b.log\"", "a\t\"b\tc\"",
  };
  for (const char* text : fixed) EXPECT_EQ(SystemSplit(text), OurSplit(text)) << text;
  // Every short mixture of the characters that matter.
  const char alphabet[] = {'a', ' ', '"', '\\', '\t'};
  unsigned seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int length = 1 + round % 12;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % sizeof alphabet];
    }
    // The system keeps a line's leading blanks out of the first argument.
    ASSERT_EQ(SystemSplit(text), OurSplit(text)) << "[" << text << "]";
  }
}

TEST(DataFolder, ExistingFolderMustBeOwnedAndWritableByAdministratorsAndSystemOnly) {
  struct Case {
    const char* sddl;
    bool safe;
  } cases[] = {
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
      {"O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", true},  // users may read
      {"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},                                  // a denial harms nobody
      {"O:BUD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},                        // owned by the users
      {"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;BA)", false},                           // owned by someone
      {"D:P(A;OICI;FA;;;BA)", false},                                            // no owner
      {"O:BA", false},                                                            // no DACL: all may
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FW;;;BU)", false},
      {"O:BAD:(A;;0x2;;;WD)", false},       // add a file
      {"O:BAD:(A;;0x4;;;AU)", false},       // add a folder
      {"O:BAD:(A;;0x40;;;AU)", false},      // delete what is inside
      {"O:BAD:(A;;0x100;;;AU)", false},     // write attributes
      {"O:BAD:(A;;SD;;;BU)", false},        // delete the folder
      {"O:BAD:(A;;WD;;;WD)", false},        // change the DACL
      {"O:BAD:(A;;WO;;;WD)", false},        // take it over
      {"O:BAD:(A;;GA;;;WD)", false},
      {"O:BAD:(A;;GW;;;WD)", false},
      {"O:BAD:(A;OICIIO;GA;;;CO)", false},  // what the users create inside would be theirs
  };
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl, SDDL_REVISION_1, &descriptor, nullptr))
        << c.sddl;
    EXPECT_EQ(c.safe, DescriptorIsAdminOnly(descriptor) != FALSE) << c.sddl;
    LocalFree(descriptor);
  }
  // A null DACL grants everyone everything (built by hand: Wine's text form
  // of it makes an empty one).
  SECURITY_DESCRIPTOR open;
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, admins, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_FALSE(DescriptorIsAdminOnly(&open));
}

// What OpenDataFolder hands to CreateDirectoryA, recorded instead of made.
struct Made {
  std::string path;
  std::string sddl;  // the DACL as text, "" without a descriptor
};
std::vector<Made>* g_made = nullptr;

BOOL RecordCreation(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  Made m{path, ""};
  if (attributes && attributes->lpSecurityDescriptor) {
    LPSTR text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr)) {
      m.sddl = text;
      LocalFree(text);
    }
  }
  g_made->push_back(m);
  // As the real call answers for a folder that is there already.
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  return TRUE;
}

// Other suites of this program leave the data folder behind empty (the run
// lock removes it only at the end of a run); these tests need it missing.
static void RemoveEmptyDataFolders(const char* programFiles) {
  RemoveDirectoryA((std::string(programFiles) + "\\Tovan\\Setup").c_str());
  RemoveDirectoryA((std::string(programFiles) + "\\Tovan").c_str());
}

TEST(DataFolder, MadeWithTheAdministratorsOnlyDescriptorBelowProgramFiles) {
  char programFiles[PATH_SIZE];
  ASSERT_TRUE(ProgramFilesFolder("", 16, programFiles));
  RemoveEmptyDataFolders(programFiles);
  const std::string expected = std::string(programFiles) + DATA_FOLDER_PART;
  if (GetFileAttributesA(expected.c_str()) != INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << expected << " exists already";
  std::vector<Made> made;
  g_made = &made;
  g_createDirectorySeam = RecordCreation;
  char folder[PATH_SIZE];
  BOOL opened = OpenDataFolder(folder);
  g_createDirectorySeam = nullptr;
  g_made = nullptr;
  // The vendor folder that this run made goes into the uninstaller's record
  // (the default install folder lies in it).
  const char* recorded = LedgerMadeFolder(0);
  EXPECT_EQ(std::string(programFiles) + "\\Tovan", recorded ? recorded : "");
  LedgerEndRun();
  ASSERT_TRUE(opened);
  EXPECT_EQ(expected, folder);
  ASSERT_FALSE(made.empty());
  // The folders of the chain inherit as usual; the data folder itself is
  // protected and holds Administrators and SYSTEM only.
  EXPECT_EQ(expected, made.back().path);
  for (size_t i = 0; i + 1 < made.size(); ++i) EXPECT_EQ("", made[i].sddl) << made[i].path;
  ASSERT_TRUE(RunsElevated()) << "the descriptor is used in an elevated run";
  EXPECT_EQ("D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", made.back().sddl);
}

// A file or a link in the data folder's place is no folder to trust; the
// lock is not taken.
TEST(DataFolder, FileInItsPlaceIsRefused) {
  char programFiles[PATH_SIZE];
  ASSERT_TRUE(ProgramFilesFolder("", 16, programFiles));
  RemoveEmptyDataFolders(programFiles);
  const std::string parent = std::string(programFiles) + "\\Tovan", expected = parent + "\\Setup";
  if (GetFileAttributesA(parent.c_str()) != INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << parent << " exists already";
  ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
  HANDLE file = CreateFileA(expected.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  char folder[PATH_SIZE];
  EXPECT_EQ(LOCK_UNSAFE, TakeRunLock(folder));
  EXPECT_EQ(expected, folder);
  EXPECT_TRUE(DataFolderUnsafe());
  EXPECT_TRUE(DeleteFileA(expected.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(parent.c_str()));
}

// The lock: one holder at a time, and the folder that the run made goes
// with the lock.
TEST(RunLock, OneHolderAndNothingLeftBehind) {
  char programFiles[PATH_SIZE];
  ASSERT_TRUE(ProgramFilesFolder("", 16, programFiles));
  RemoveEmptyDataFolders(programFiles);
  const std::string parent = std::string(programFiles) + "\\Tovan";
  if (GetFileAttributesA(parent.c_str()) != INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << parent << " exists already";
  char folder[PATH_SIZE];
  ASSERT_EQ(LOCK_TAKEN, TakeRunLock(folder));
  EXPECT_EQ(LOCK_TAKEN, TakeRunLock(folder)) << "the holder asks again";
  const std::string lock = std::string(folder) + RUN_LOCK_NAME;
  HANDLE other = CreateFileA(lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, other) << "no one else opens the lock";
  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  ReleaseRunMutex();
  LedgerEndRun();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(lock.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(parent.c_str())) << "the empty folders are gone";
  // A folder with something in it stays.
  ASSERT_EQ(LOCK_TAKEN, TakeRunLock(folder));
  const std::string journal = std::string(folder) + "\\journal";
  ASSERT_TRUE(CreateDirectoryA(journal.c_str(), nullptr));
  ReleaseRunMutex();
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(journal.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(journal.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder));
  EXPECT_TRUE(RemoveDirectoryA(parent.c_str()));
}

}  // namespace
#endif
