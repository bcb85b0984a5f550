// A version.dll planted where the elevated programs start from: beside the
// setup file, and beside the installed uninstaller and in the temporary
// folder its removal copy runs from. Wine prefers its own libraries; with
// "version=n,b" (native first) it searches as Windows does for a library outside the
// loader's protected list, so a planted copy would be loaded. The planted
// library leaves "version.dll.loaded" beside itself when it is, a line per
// process saying how: Wine's own user32 imports version.dll (that of Windows
// does not), so a "system import" line is Wine's and not counted.
#include <gtest/gtest.h>

#include <cstring>

#include "install_harness.h"

namespace e2e {
namespace {

const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";
const char kConfirm[] = "Do you want to remove Zephyron! and all of its components from this computer?";
const char kRemoved[] = "Zephyron! has been removed from this computer.";

// The library search order of Windows for version.dll, for the programs
// started while it is set. A WINEDLLOVERRIDES set here would not reach them
// (Wine reads it from the environment the prefix's first process got), the
// prefix's own override list does.
class NativeVersionLibrary {
 public:
  NativeVersionLibrary() {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
      return;
    static const char order[] = "native,builtin";
    RegSetValueExA(key_, "version", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
  }
  ~NativeVersionLibrary() {
    if (!key_) return;
    RegDeleteValueA(key_, "version");
    RegCloseKey(key_);
  }
  bool set() const { return key_ != nullptr; }

 private:
  static constexpr const char* kOverrides = "Software\\Wine\\DllOverrides";
  HKEY key_ = nullptr;
};

class PlantedLibraryTest : public InstallScenario {
 protected:
  std::string Plant(const std::string& dir) {
    std::string planted = WithBackslash(dir) + "version.dll";
    EXPECT_TRUE(CopyFileA((Win32BuildDir() + "fixtures\\planted\\version.dll").c_str(), planted.c_str(), FALSE))
        << "cannot plant " << planted << ": " << LastErrorText(GetLastError());
    planted_.push_back(planted);
    return planted;
  }
  // No process loaded a planted copy itself, neither through its imports
  // nor at run time.
  void ExpectNoMarker() {
    for (const std::string& planted : planted_) {
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile(planted + ".loaded", &bytes)) continue;
      std::string text(bytes.begin(), bytes.end());
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find(": system import") == std::string::npos)
          ADD_FAILURE() << planted << " was loaded by " << line;
        at = end + 2;
      }
    }
  }
  // Every program file and plug-in copy is the demo's, byte for byte.
  void ExpectInstalled() {
    for (const PayloadRecord& r : layout_.records) {
      if ((r.flags & 0x0001) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
      std::string at = IsShared(r) ? SystemDir() + r.name
                       : IsPlugin(r) ? navigator_.plugins + r.name
                                     : std::string(kInstallDir) + r.name;
      EXPECT_TRUE(SameContent(at, DemoSource(r.name))) << at;
    }
    EXPECT_TRUE(FileExists(std::string(kInstallDir) + "NpU32.exe"));
  }
  std::vector<std::string> planted_;
};

TEST_F(PlantedLibraryTest, BesideTheSetupFileItIsNeverLoaded) {
  PlaceBothBrowsers();
  std::string setup = DemoCopy();
  Plant(workDir_);
  // The fixture itself is loaded under this order: the check below means
  // something only because of it.
  {
    NativeVersionLibrary order;
    Process probe;
    ASSERT_TRUE(probe.Start(Win32BuildDir() + "fixtures\\planted\\load_probe.exe", "\"" + workDir_ + "version.dll\""));
    DWORD code = 99;
    ASSERT_TRUE(probe.WaitExit(&code));
    ASSERT_EQ(code, 0u) << "the planted library does not load at all";
    std::vector<uint8_t> marker;
    ASSERT_TRUE(ReadWholeFile(workDir_ + "version.dll.loaded", &marker)) << "the planted library leaves no marker";
    EXPECT_NE(std::string(marker.begin(), marker.end()).find("load_probe.exe: run time"), std::string::npos);
    ASSERT_TRUE(DeleteFileA((workDir_ + "version.dll.loaded").c_str()));
  }
  NativeVersionLibrary order;
  ASSERT_TRUE(order.set());
  InstallOutcome outcome;
  InstallThrough(Choices(), &outcome, setup);
  if (HasFatalFailure()) return;
  ExpectNoMarker();
  ExpectInstalled();
}

TEST_F(PlantedLibraryTest, BesideTheUninstallerAndInTheTemporaryFolderItIsNeverLoaded) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  Plant(kInstallDir);
  Plant(TempDir());
  NativeVersionLibrary order;
  ASSERT_TRUE(order.set());
  Process uninstaller;
  ASSERT_TRUE(uninstaller.Start(std::string(kInstallDir) + "NpU32.exe", "", workDir_ + "uninstaller.out.txt"));
  ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(), kConfirm, IDYES));
  // The shared runtime and the plug-in copies are at zero: Yes to each.
  const std::string prompt = "The following shared file is no longer used by any program: ";
  std::string box;
  ASSERT_TRUE(PollUntil(
      [&] {
        if (!FindAnyMessageBox(uninstaller.pid(), &box)) return false;
        if (box.compare(0, prompt.size(), prompt) != 0) return true;
        AnswerMessageBox(uninstaller.pid(), box, IDYES);
        return false;
      },
      kTimeoutMs));
  // The planted library keeps the install folder, and the closing message
  // says so.
  ASSERT_TRUE(AnswerMessageBox(uninstaller.pid(),
                               std::string("Zephyron! has been removed from this computer, except for the following:"
                                           "\n\n\nThese folders stay, since files remain in them:\n") +
                                   std::string(kInstallDir, strlen(kInstallDir) - 1) + "\n",
                               IDOK));
  DWORD code = 99;
  ASSERT_TRUE(uninstaller.WaitExit(&code));
  EXPECT_EQ(code, 3u);
  // The removal copy deletes the original once the uninstaller has ended;
  // the planted library is all that stays in the install folder.
  EXPECT_TRUE(PollUntil([] { return !FileExists(std::string(kInstallDir) + "NpU32.exe"); }, 20000))
      << kInstallDir << "NpU32.exe is still there 20 s after the uninstaller ended";
  Sleep(500);
  ExpectNoMarker();
  for (const PayloadRecord& r : layout_.records) {
    if (IsProgram(r) && !IsPlugin(r)) {
      EXPECT_FALSE(FileExists(std::string(kInstallDir) + r.name)) << r.name;
    }
  }
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll"));
}

}  // namespace
}  // namespace e2e
