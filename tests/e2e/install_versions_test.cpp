// A copy already present where the installation would write: a newer one is
// kept untouched, one of the same version or older is written over. The
// shared runtime, a program file and the plug-in each follow the rule.
#include <gtest/gtest.h>

#include "install_harness.h"

namespace e2e {
namespace {

enum class Target { kShared, kProgram, kPlugin };
enum class Age { kNewer, kSame, kOlder };

// One combination of file and age. The name becomes the test's suffix, so it must be unique and
// hold only letters and digits.
struct VersionCase {
  const char* name;
  Target target;
  Age age;
};

class PresentCopyTest : public InstallScenario, public testing::WithParamInterface<VersionCase> {};

// Builds the present copy from the payload's own source file, changes its version where the case
// asks for it, installs over it, then checks both the file on disk and the record in the finished
// uninstaller.
TEST_P(PresentCopyTest, NewerIsKeptOtherwiseWritten) {
  const VersionCase& c = GetParam();
  PlaceBothBrowsers();
  const char* entry = c.target == Target::kShared    ? "kdrs32.dll"
                      : c.target == Target::kProgram ? "npsa32.exe"
                                                     : "npkdr32.dll";
  // The plug-in is placed for Navigator only, so Explorer's folder starts without one.
  std::string target = c.target == Target::kShared    ? SystemDir() + entry
                       : c.target == Target::kProgram ? std::string("C:\\Tovan\\Zephyron\\") + entry
                                                      : navigator_.plugins + entry;
  std::vector<uint8_t> present;
  ASSERT_TRUE(ReadWholeFile(DemoSource(entry), &present));
  DWORD ms = 0, ls = 0;
  ASSERT_TRUE(FileVersion(DemoSource(entry), &ms, &ls)) << entry << " carries no version";
  ASSERT_GT(ms, 0x00010000u) << "an older version must fit below " << entry << "'s";
  if (c.age == Age::kNewer) {
    // Raises the major version by one and leaves the rest: 0x00030000 would become 0x00040000.
    ASSERT_TRUE(WithFileVersion(&present, ms + 0x00010000, ls));
  } else if (c.age == Age::kOlder) {
    ASSERT_TRUE(WithFileVersion(&present, 0x00010000, 0));
  }
  // Other bytes, so that a copy written again can be told from the one kept.
  const char tail[] = "a copy of another installation";
  // The tail goes behind the image and leaves its version alone. In the same-version case it is
  // the only difference, without which a skipped write would pass unnoticed.
  present.insert(present.end(), tail, tail + sizeof tail);
  ASSERT_TRUE(MakeDirectories("C:\\Tovan\\Zephyron"));
  ASSERT_TRUE(WriteWholeFile(target, present)) << target;

  // Default choices must install into the directory spelled out above, or the program cases would
  // place their copy where the run never looks.
  InstallThrough(Choices());
  if (HasFatalFailure()) return;

  std::vector<uint8_t> now;
  ASSERT_TRUE(ReadWholeFile(target, &now)) << target;
  if (c.age == Age::kNewer)
    EXPECT_TRUE(now == present) << target << " is newer than the payload's and must be kept";
  else
    EXPECT_TRUE(SameContent(target, DemoSource(entry))) << target << " must be written again";
  UninstallerImage u;
  ASSERT_TRUE(ReadUninstaller("C:\\Tovan\\Zephyron\\NpU32.exe", &u));
  const PayloadRecord* record = u.header.Find(entry);
  ASSERT_NE(record, nullptr);
  if (c.target == Target::kProgram) {
    // For a program file, 0x2000 is set exactly when the run wrote it: clear for a newer copy, set
    // for the same or an older one.
    EXPECT_EQ((record->flags & 0x2000) != 0, c.age != Age::kNewer);
  }
  // The plug-in still went to Explorer, so its record carries the mark.
  if (c.target == Target::kPlugin) {
    // Holds for all three ages, even when Navigator's newer copy was kept.
    EXPECT_TRUE(SameContent(explorer_.plugins + entry, DemoSource(entry)));
    EXPECT_TRUE(record->flags & 0x2000);
  }
  if (c.target == Target::kShared) {
    EXPECT_FALSE(record->flags & 0x2000) << "shared components are never marked";
  }
  ExpectNoLeftovers({"C:\\Tovan\\Zephyron\\", SystemDir(), navigator_.plugins, explorer_.plugins});
}

INSTANTIATE_TEST_SUITE_P(Install, PresentCopyTest,
                         testing::Values(VersionCase{"SharedNewer", Target::kShared, Age::kNewer},
                                         VersionCase{"SharedSame", Target::kShared, Age::kSame},
                                         VersionCase{"SharedOlder", Target::kShared, Age::kOlder},
                                         VersionCase{"ProgramNewer", Target::kProgram, Age::kNewer},
                                         VersionCase{"ProgramSame", Target::kProgram, Age::kSame},
                                         VersionCase{"ProgramOlder", Target::kProgram, Age::kOlder},
                                         VersionCase{"PluginNewer", Target::kPlugin, Age::kNewer},
                                         VersionCase{"PluginSame", Target::kPlugin, Age::kSame},
                                         VersionCase{"PluginOlder", Target::kPlugin, Age::kOlder}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
