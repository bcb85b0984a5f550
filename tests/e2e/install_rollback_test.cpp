// An installation that fails at each record of the demo payload in turn:
// the record's target is held open by another program, and the user answers
// Abort. Whatever the records before it wrote (fresh files, or files written
// over an earlier installation's) is undone: the machine is as before.
#include <gtest/gtest.h>

#include "install_harness.h"

namespace e2e {
namespace {

const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";

struct AbortCase {
  int record;       // index in the demo payload's directory
  bool overwrites;  // the records before it find copies of an earlier installation
};

class AbortAtRecordTest : public InstallScenario, public testing::WithParamInterface<AbortCase> {
 protected:
  // Where the installation writes a record first: the shared runtime under
  // its tilde name in the system directory, the plug-in in Navigator's
  // Plugins folder (Navigator comes first), the others in the install
  // directory.
  std::string TargetOf(const PayloadRecord& r) const {
    if (IsShared(r)) {
      std::string name = r.name;
      size_t dot = name.find_last_of('.');
      if (dot != std::string::npos && dot + 1 < name.size()) name[dot + 1] = '~';
      return SystemDir() + name;
    }
    if (IsPlugin(r)) return navigator_.plugins + "npkdr32.dll";
    return kInstallDir + r.name;
  }
};

TEST_P(AbortAtRecordTest, MachineIsAsBefore) {
  const AbortCase& c = GetParam();
  ASSERT_LT(static_cast<size_t>(c.record), layout_.records.size());
  const PayloadRecord& failing = layout_.records[c.record];
  if (failing.flags & 0x0001) GTEST_SKIP() << failing.name << " is for the setup program only";
  printf("  failing at record %d, %s%s\n", c.record, failing.name.c_str(),
         c.overwrites ? ", over an earlier installation" : "");
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  if (c.overwrites) {
    for (int i = 0; i < c.record; ++i) {
      const PayloadRecord& r = layout_.records[i];
      std::string text = "an earlier installation's " + r.name;
      std::vector<uint8_t> bytes(text.begin(), text.end());
      if (IsShared(r)) {
        ASSERT_TRUE(WriteWholeFile(SystemDir() + r.name, bytes));
      } else if (IsPlugin(r)) {
        ASSERT_TRUE(WriteWholeFile(navigator_.plugins + r.name, bytes));
        ASSERT_TRUE(WriteWholeFile(explorer_.plugins + r.name, bytes));
      } else if (IsProgram(r)) {
        ASSERT_TRUE(WriteWholeFile(kInstallDir + r.name, bytes));
      }
    }
  }
  const std::string target = TargetOf(failing);
  std::string text = "held open by its user: " + failing.name;
  ASSERT_TRUE(WriteWholeFile(target, std::vector<uint8_t>(text.begin(), text.end())));
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(target, FILE_SHARE_READ));

  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  const std::string prompt = target + ": Cannot remove this file because it is write protected.";
  Install(&run, page, &outcome, [&](const std::string& box) { return Lower(box) == Lower(prompt) ? IDABORT : 0; });
  if (HasFatalFailure()) return;
  EXPECT_EQ(outcome.boxes.size(), 1u) << "Abort shows no further message";
  EXPECT_TRUE(outcome.failed);
  Leave(&run, outcome);
  holder.Release();
  ExpectSameMachine(before, Snapshot(), "after Abort at " + failing.name);
}

std::vector<AbortCase> EveryRecord() {
  std::vector<AbortCase> cases;
  // The demo payload's twenty records; the last, the logo, is never written.
  for (bool overwrites : {false, true})
    for (int i = 0; i < 19; ++i) cases.push_back({i, overwrites});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Install, AbortAtRecordTest, testing::ValuesIn(EveryRecord()),
                         [](const testing::TestParamInfo<AbortCase>& info) {
                           char name[32];
                           snprintf(name, sizeof name, "%s%02d", info.param.overwrites ? "OverEarlierAt" : "FreshAt",
                                    info.param.record);
                           return std::string(name);
                         });

}  // namespace
}  // namespace e2e
