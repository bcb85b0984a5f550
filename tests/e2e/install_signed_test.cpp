// An installation from a setup file that was signed after it was built: the
// certificate table behind the payload changes nothing for the setup
// program. The signing suite of the test command signs the file, names it in
// E2E_SIGNED_SETUP and afterwards checks the signature of the uninstaller
// that this run completed (copied to E2E_SIGNED_COPY).
#include <gtest/gtest.h>

#include "install_harness.h"

namespace e2e {
namespace {

class SignedSetupTest : public InstallScenario {};

TEST_F(SignedSetupTest, InstallsFromTheSignedFile) {
  const std::string signedSetup = Env("E2E_SIGNED_SETUP");
  if (signedSetup.empty())
    GTEST_SKIP() << "E2E_SIGNED_SETUP names no signed setup file (the signing suite of scripts/test.sh sets it)";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(signedSetup, &bytes)) << signedSetup;
  PayloadLayout layout;
  std::string why;
  ASSERT_TRUE(ParsePayload(bytes, &layout, &why)) << why;
  // Signing appends the table: the demo's layout, and bytes behind the last stream.
  ASSERT_EQ(layout.records.size(), layout_.records.size());
  uint32_t streamsEnd = layout.records.back().dataOffset + layout.records.back().packedSize;
  ASSERT_LT(streamsEnd, bytes.size()) << "the file carries nothing behind its payload: not signed";

  PlaceBothBrowsers();
  Choices choices;
  choices.installDir = "C:\\Program Files\\Tovan\\Zephyron";
  InstallThrough(choices, nullptr, WriteSetup(bytes, "signed-setup.exe"));
  if (HasFatalFailure()) return;

  const std::string dir = WithBackslash(choices.installDir);
  for (const PayloadRecord& r : layout.records) {
    if ((r.flags & 0x0001) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
    if (IsShared(r)) {
      EXPECT_TRUE(SameContent(SystemDir() + r.name, DemoSource(r.name))) << r.name;
    } else if (IsPlugin(r)) {
      EXPECT_TRUE(SameContent(navigator_.plugins + r.name, DemoSource(r.name))) << r.name;
      EXPECT_TRUE(SameContent(explorer_.plugins + r.name, DemoSource(r.name))) << r.name;
    } else {
      EXPECT_TRUE(SameContent(dir + r.name, DemoSource(r.name))) << r.name;
    }
  }
  UninstallerImage u;
  ASSERT_TRUE(ReadUninstaller(dir + "NpU32.exe", &u));
  EXPECT_EQ(u.header.entryCount, layout.entryCount);
  EXPECT_EQ(u.directory.size(), layout.directorySize);

  const std::string copy = Env("E2E_SIGNED_COPY");
  if (!copy.empty()) EXPECT_TRUE(CopyFileA((dir + "NpU32.exe").c_str(), copy.c_str(), FALSE)) << copy;
}

}  // namespace
}  // namespace e2e
