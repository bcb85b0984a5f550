// What the uninstaller's record may steer: a Plugins folder's copy goes only
// when it is the version the installation placed, and an edited or planted
// record in a folder that its user can write makes neither the setup program
// (which carries the earlier record's texts forward) nor the uninstaller
// touch another program's files and folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "uninstall_support.h"

namespace e2e {
namespace {

const char kFolder[] = "C:\\Apps\\Zephyron\\";
// Another product's copy of a plug-in by the same name.
const DWORD kOtherMS = 0x00050001, kOtherLS = 0x0A280884;  // 5.1.2600.2180

std::vector<uint8_t> OtherProductsPlugin() {
  std::vector<uint8_t> image;
  EXPECT_TRUE(ReadWholeFile(DemoSource("npkdr32.dll"), &image));
  EXPECT_TRUE(WithFileVersion(&image, kOtherMS, kOtherLS));
  return image;
}

// The uninstaller at path with its trailer's texts replaced by texts (each a
// kind letter and a path), as an ordinary user could write it.
testing::AssertionResult RewriteTrailer(const std::string& path, const std::vector<std::string>& texts) {
  UninstallerImage u;
  testing::AssertionResult read = ReadUninstaller(path, &u);
  if (!read) return read;
  std::vector<uint8_t> bytes(u.bytes.begin(), u.bytes.begin() + u.header.directoryOffset + u.header.directorySize);
  std::vector<uint8_t> body;
  for (const std::string& t : texts) {
    body.insert(body.end(), t.begin(), t.end());
    body.push_back(0);
  }
  const size_t at = bytes.size();
  bytes.insert(bytes.end(), {'N', 'P', 'U', 'R', 0, 0, 0, 0});
  Put32(bytes, at + 4, static_cast<uint32_t>(body.size()));
  bytes.insert(bytes.end(), body.begin(), body.end());
  if (!WriteWholeFile(path, bytes)) return testing::AssertionFailure() << "cannot write " << path;
  return testing::AssertionSuccess();
}

class UninstallSteerTest : public UninstallTest {
 protected:
  void RemoveFrom(const std::string& folder) {
    Uninstaller uninstaller;
    Start(&uninstaller, "\"" + folder + "NpU32.exe\" /LOG=\"" + workDir_ + "removal.log\"", SystemDir());
    if (HasFatalFailure()) return;
    DWORD code = 99;
    Answer(&uninstaller, {{kConfirm, IDYES}, {kRemoved, IDOK}}, &code);
    EXPECT_EQ(code, 0u);
    WaitSelfRemoval(folder);
  }
};

// The record names Navigator's Plugins folder, but the copy there is now
// another product's: it stays; the copy in Explorer's folder is ours and goes.
TEST_F(UninstallSteerTest, AnotherProductsPlugInVersionStays) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> other = OtherProductsPlugin();
  ASSERT_TRUE(WriteWholeFile(navigator_.plugins + "npkdr32.dll", other));
  RemoveFrom(kInstallDir);
  std::vector<uint8_t> now;
  EXPECT_TRUE(ReadWholeFile(navigator_.plugins + "npkdr32.dll", &now) && now == other)
      << "another product's plug-in was removed";
  EXPECT_FALSE(FileExists(explorer_.plugins + "npkdr32.dll"));
  EXPECT_FALSE(DirectoryExists(kInstallDir));
}

// A record in a folder that its user can write, with texts that name another
// program's plug-in, its folders and a file reached through a link in the
// install folder. Planted before a reinstall, the setup program drops them;
// edited after the installation, the uninstaller passes over them.
class PlantedRecordTest : public UninstallSteerTest, public testing::WithParamInterface<bool> {};

TEST_P(PlantedRecordTest, SteersNothing) {
  const bool reinstall = GetParam();
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories(kFolder));
  const std::string otherPlugins = "C:\\users\\Public\\Other\\Plugins", otherEmpty = "C:\\users\\Public\\Other\\Empty";
  const std::string victim = "C:\\victim\\file.doc";
  ASSERT_TRUE(MakeDirectories(otherPlugins));
  ASSERT_TRUE(MakeDirectories(otherEmpty));
  ASSERT_TRUE(MakeDirectories("C:\\victim"));
  const std::vector<uint8_t> other = OtherProductsPlugin(), document = {'d', 'o', 'c'};
  ASSERT_TRUE(WriteWholeFile(otherPlugins + "\\npkdr32.dll", other));
  ASSERT_TRUE(WriteWholeFile(victim, document));
  // Another product's copy of exactly our version, in a folder of its own,
  // that no installation of ours counted.
  const std::string samePlugins = "C:\\users\\Public\\Same\\Plugins";
  ASSERT_TRUE(MakeDirectories(samePlugins));
  ASSERT_TRUE(CopyFileA(DemoSource("npkdr32.dll").c_str(), (samePlugins + "\\npkdr32.dll").c_str(), FALSE));
  InstallThrough(At(kFolder));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunHost("ln -s " + ShellQuote(UnixPath("C:\\victim")) + " " + ShellQuote(UnixPath(std::string(kFolder) + "link")),
                      workDir_));
  const std::vector<std::string> hostile = {
      "P" + otherPlugins,      "P" + samePlugins,       "S" + samePlugins + "\\npkdr32.dll",
      "S" + otherPlugins + "\\npkdr32.dll", "SC:\\victim\\file.doc",
      "D" + otherEmpty,        "DC:\\users\\Public\\Other",
      "Nlink\\file.doc",       "D" + std::string(kFolder) + "link",
  };
  UninstallerImage genuine;
  ASSERT_TRUE(ReadUninstaller(std::string(kFolder) + "NpU32.exe", &genuine));
  std::vector<std::string> texts = genuine.trailer;
  texts.insert(texts.end(), hostile.begin(), hostile.end());
  ASSERT_TRUE(RewriteTrailer(std::string(kFolder) + "NpU32.exe", texts));
  if (reinstall) {
    InstallThrough(At(kFolder));
    if (HasFatalFailure()) return;
    UninstallerImage carried;
    ASSERT_TRUE(ReadUninstaller(std::string(kFolder) + "NpU32.exe", &carried));
    for (const std::string& text : hostile)
      EXPECT_EQ(std::count(carried.trailer.begin(), carried.trailer.end(), text), 0) << text << " was carried forward";
  }
  RemoveFrom(kFolder);
  std::vector<uint8_t> now;
  EXPECT_TRUE(ReadWholeFile(otherPlugins + "\\npkdr32.dll", &now) && now == other) << "another product's plug-in";
  EXPECT_TRUE(SameContent(samePlugins + "\\npkdr32.dll", DemoSource("npkdr32.dll")))
      << "a copy of our version that no installation of ours counted";
  EXPECT_TRUE(DirectoryExists(otherEmpty)) << "another program's empty folder";
  EXPECT_TRUE(ReadWholeFile(victim, &now) && now == document) << "a file behind a link in the install folder";
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll")) << "our own copies still go";
  EXPECT_FALSE(FileExists(std::string(kFolder) + "npsa32.exe"));
  RunHost("rm -f " + ShellQuote(UnixPath(std::string(kFolder) + "link")), workDir_);
}

INSTANTIATE_TEST_SUITE_P(Uninstall, PlantedRecordTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "BeforeAReinstall" : "AfterTheInstallation");
                         });

}  // namespace
}  // namespace e2e
