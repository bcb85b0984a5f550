// Opening the setup file at start-up: through its wide path whatever the
// code page holds, with the name that ANSI calls and messages use, and so
// that nobody can change, rename or delete it while the run lasts.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "common/results.h"
#include "common/setup_file.h"
#include "common/setup_state.h"
#include "common/test_seams.h"
#undef GetShortPathNameW
#include "test_support.h"

namespace {

// Places a copy of the test program in folders with different names, loads it as a module and lets
// OpenSetupFile find it through State.Instance. Each round then checks the opened file's first
// bytes, the ANSI name left in State and which kinds of access others still get. Wide and BestFit
// convert between the two forms of a path, and g_shortPathSeam decides whether short names are
// available.
std::wstring Wide(const std::string& ansi) {
  WCHAR out[MAX_PATH];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, out, MAX_PATH);
  return n > 0 ? std::wstring(out, n - 1) : std::wstring();
}

// Characters the code page lacks become a similar one or the default character, usually '?', so
// the result may not name the real file.
std::string BestFit(const std::wstring& wide) {
  char out[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out, MAX_PATH, nullptr, nullptr);
  return out;
}

// Stands in for GetShortPathNameW on a volume without short names; 0 is that function's sign of
// failure.
DWORD NoShortName(LPCWSTR, LPWSTR, DWORD) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// A copy of this test program in a folder of the given (wide) name, loaded
// as a module: GetModuleFileNameW of it is that path.
class PlacedModule {
 public:
  // The folder name is appended to base as it stands, so base must end in a separator. If any step
  // fails, module_ stays null, which the test checks before going on.
  PlacedModule(const std::string& base, const std::wstring& folder) {
    dir_ = Wide(base) + folder + L"\\";
    path_ = dir_ + L"setup.exe";
    WCHAR self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (!CreateDirectoryW(dir_.c_str(), nullptr) || !CopyFileW(self, path_.c_str(), FALSE)) return;
    // Maps the file without running its entry point or loading its imports; only its path is of
    // interest.
    module_ = LoadLibraryExW(path_.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  }
  ~PlacedModule() {
    // The module has to go first, as Windows does not delete a file that is mapped as an image,
    // and the folder can only be removed once it is empty.
    if (module_) FreeLibrary(module_);
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(dir_.c_str());
  }
  HINSTANCE module() const { return module_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring dir_, path_;
  HINSTANCE module_ = nullptr;
};

class SetupFileOpen : public testing::Test {
 protected:
  void SetUp() override {
    ResetSetupState();
    ASSERT_TRUE(CreatePathBuffers());
  }
  void TearDown() override {
    CloseSetupFile();
    // The seam is a global, so a leftover NoShortName would also answer in later tests.
    g_shortPathSeam = nullptr;
    State.Instance = nullptr;
    FreePathBuffers();
  }
  TempDir temp_;
};

TEST_F(SetupFileOpen, OpensThroughTheWidePathAndNamesItUsably) {
  enum Name { kItself, kShortForm, kBestFit };
  struct Case {
    const char* what;
    std::wstring folder;
    bool shortNames;
    Name expected;
  } cases[] = {
      {"a folder the code page holds", L"Downloads \x00DC" L"ber", true, kItself},
      {"Cyrillic and Chinese letters", L"\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438 \x4E0B\x8F7D", true,
       kShortForm},
      {"no short names on the volume", L"\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438", false, kBestFit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlacedModule placed(temp_.path(), c.folder);
    ASSERT_NE(nullptr, placed.module()) << "cannot load a copy from the folder";
    State.Instance = placed.module();
    // With a null seam the call reaches the real GetShortPathNameW, so the short form row needs a
    // volume that creates short names.
    g_shortPathSeam = c.shortNames ? nullptr : NoShortName;
    ASSERT_EQ(RESULT_OK, OpenSetupFile());
    ASSERT_NE(HFILE_ERROR, State.SetupFileHandle);
    char head[2] = {};
    EXPECT_EQ(2, _lread(State.SetupFileHandle, head, 2));
    EXPECT_EQ('M', head[0]);
    EXPECT_EQ('Z', head[1]);
    // Serves both kItself and kBestFit: when the code page holds every character, the conversion
    // returns the path unchanged.
    std::string expected = BestFit(placed.path());
    if (c.expected == kShortForm) {
      WCHAR shortPath[MAX_PATH];
      ASSERT_NE(0u, GetShortPathNameW(placed.path().c_str(), shortPath, MAX_PATH));
      expected = BestFit(shortPath);
      // A short name with '?' in it would be no usable ANSI path, so the comparison below would
      // prove little.
      EXPECT_EQ(std::string::npos, expected.find('?')) << expected;
    }
    EXPECT_EQ(expected, State.ModulePath);
    EXPECT_STREQ(State.ModulePath, State.ErrorPath);

    // While it is open nobody can write, rename or delete it; reading along
    // is allowed.
    HANDLE writer = CreateFileW(placed.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // The attempt itself shares reading and writing, so its own share mode does not get in the way
    // of other readers or writers.
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(MoveFileW(placed.path().c_str(), (placed.path() + L".old").c_str()));
    EXPECT_FALSE(DeleteFileW(placed.path().c_str()));
    // Shares everything, deletion included, so that it can be opened beside whatever access the
    // setup file's handle holds.
    HANDLE reader = CreateFileW(placed.path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

    // Has to happen before placed is destroyed at the end of the round, or the open handle would
    // keep the copy from being deleted.
    CloseSetupFile();
    EXPECT_EQ(HFILE_ERROR, State.SetupFileHandle);
    // The module is unloaded when the round ends, and State must not keep its handle.
    State.Instance = nullptr;
  }
}

}  // namespace
#endif  // _WIN32
