// The version library bound at run time: from the system directory, with
// the answers of the library itself.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "common/version_api.h"
#include "test_support.h"

namespace {

TEST(VersionApi, ReadsTheFixedVersionThroughTheSystemLibrary) {
  char system[MAX_PATH];
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string kernel = std::string(system, n) + "\\kernel32.dll";
  DWORD ms = 1, ls = 1;
  EXPECT_TRUE(ReadFileVersion(kernel.c_str(), &ms, &ls));
  EXPECT_NE(0u, ms);

  // The library that answered is the system directory's copy.
  HMODULE library = GetModuleHandleA("version.dll");
  // GetModuleHandleA loads nothing itself, so this needs the library to be still loaded after
  // ReadFileVersion returned.
  ASSERT_NE(nullptr, library);
  char loaded[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(library, loaded, MAX_PATH), 0u);
  // Only the first n characters, the directory part, are compared, without regard to case because
  // the loader may report another spelling.
  EXPECT_EQ(CSTR_EQUAL, CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, loaded, (int)n, system, (int)n))
      << loaded;

  TempDir temp;
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"no such file", temp.file("missing.dll")},
      {"a file without a version resource", temp.file("plain.txt")},
  };
  // Only the second file is created; the first path has to stay missing.
  ASSERT_TRUE(WriteWholeFile(cases[1].path, std::vector<unsigned char>(64, 'x')));
  for (const Case& c : cases) {
    // Starting from 7 shows that a failing call writes zero to both halves.
    ms = ls = 7;
    EXPECT_FALSE(ReadFileVersion(c.path.c_str(), &ms, &ls)) << c.what;
    EXPECT_EQ(0u, ms) << c.what;
    EXPECT_EQ(0u, ls) << c.what;
  }
}

TEST(VersionApi, FindsASharedFileLikeTheLibrary) {
  char current[MAX_PATH], destination[MAX_PATH], windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  // The lengths go in as buffer sizes, so they must be set before the call.
  UINT currentLength = MAX_PATH, destinationLength = MAX_PATH;
  char name[] = "no-such-shared-file.dll", app[] = "C:\\";
  // The 'x' makes sure that the empty current directory checked below was written by the call.
  current[0] = destination[0] = 'x';
  DWORD result = SystemVerFindFileA(VFFF_ISSHAREDFILE, name, windows, app, current, &currentLength, destination,
                                    &destinationLength);
  // The file exists nowhere, so no current directory is found, while a shared file belongs in the
  // system directory; the two therefore differ.
  EXPECT_EQ((DWORD)VFF_CURNEDEST, result);
  EXPECT_STREQ("", current);
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(CSTR_EQUAL, CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, destination, -1, system, -1)) << destination;
}

}  // namespace
#endif  // _WIN32
