// The progress page while the installation works: halting it (Cancel or
// Escape, then Yes, No or Escape at the question), what the page and the
// disk show at that moment, and how long large payloads take.
//
// The demo payload installs in a fraction of a second, too fast to act on
// the progress page. These scenarios pack a variant whose last program file
// carries some sixty megabytes of real code behind its image (near the most
// an entry's size field can say): while that one is extracted the page
// stands still, and a Cancel posted then is seen at the next record, after
// the last program file's progress step.
#include <gtest/gtest.h>

#include <cstring>

#include "install_harness.h"

namespace e2e {
namespace {

const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";
const char kHaltText[] =
    "If you halt the installation now, you will have to run this utility again to completely install Zephyron!.";
const char kSlowEntry[] = "kdrcfg32.exe";

class ProgressScenario : public InstallScenario {
 protected:
  // The variant with the slow last program file; its source is slowSource_.
  std::string SlowVariant() {
    std::string dlls = WineLibraryDir();
    if (dlls.empty()) {
      ADD_FAILURE() << "no Wine libraries to make a large file of";
      return "";
    }
    slowSource_ = workDir_ + kSlowEntry;
    std::string script = "cat " + ShellQuote(UnixPath(DemoSource(kSlowEntry))) + " " +
                         ShellQuote(UnixPath(dlls + "mshtml.dll")) + " " + ShellQuote(UnixPath(dlls + "wined3d.dll")) +
                         " " + ShellQuote(UnixPath(dlls + "shell32.dll")) + " >" +
                         ShellQuote(UnixPath(workDir_) + "/" + kSlowEntry);
    testing::AssertionResult made = RunHost(script, workDir_);
    if (!made) {
      ADD_FAILURE() << made.message();
      return "";
    }
    return BuildVariant("slow", DemoEntries({{Lower(kSlowEntry), UnixPath(slowSource_)}}));
  }
  std::string Source(const std::string& entry) const {
    return _stricmp(entry.c_str(), kSlowEntry) == 0 ? slowSource_ : DemoSource(entry);
  }
  std::string slowSource_;
};

// ---------------------------------------------------------------------------
// Halting

enum class Ask { kCancelButton, kEscapeKey };
enum Answer { kAnswerNo = IDNO, kAnswerYes = IDYES, kAnswerEscape = -1 };

struct HaltCase {
  const char* name;
  Ask ask;
  Answer answer;
};

class HaltTest : public ProgressScenario, public testing::WithParamInterface<HaltCase> {};

TEST_P(HaltTest, QuestionDecidesWhetherTheInstallationGoesOn) {
  const HaltCase& c = GetParam();
  const bool goesOn = c.answer == kAnswerNo;
  PlaceBothBrowsers();
  std::string setup = SlowVariant();
  ASSERT_FALSE(setup.empty());
  // Copies of an earlier installation that this one overwrites: a rollback
  // must put them back as they were.
  std::vector<uint8_t> oldPlayer, oldPlugin;
  ASSERT_TRUE(ReadWholeFile(DemoSource("npsa32.exe"), &oldPlayer));
  ASSERT_TRUE(WithFileVersion(&oldPlayer, 0x00010000, 0));
  ASSERT_TRUE(ReadWholeFile(DemoSource("npkdr32.dll"), &oldPlugin));
  ASSERT_TRUE(WithFileVersion(&oldPlugin, 0x00010000, 0));
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  ASSERT_TRUE(WriteWholeFile(std::string(kInstallDir) + "npsa32.exe", oldPlayer));
  ASSERT_TRUE(WriteWholeFile(explorer_.plugins + "npkdr32.dll", oldPlugin));
  MachineState before = Snapshot();

  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page, setup);
  if (HasFatalFailure()) return;
  if (c.ask == Ask::kEscapeKey) {
    ASSERT_TRUE(Activate(run.main()));
  }

  readProgressTexts_ = false;
  bool asked = false;
  std::string file, percent;
  bool tildeThere = false, componentThere = true;
  auto onPoll = [&] {
    // The slow file exists from the start of its extraction on.
    if (asked || !FileExists(std::string(kInstallDir) + kSlowEntry)) return;
    HWND progress = run.CurrentPage();
    if (!progress || !GetDlgItem(progress, 103)) return;
    if (c.ask == Ask::kCancelButton)
      asked = PostClickQuietly(progress, kQuit);
    else
      asked = static_cast<bool>(PressKey(VK_ESCAPE));
  };
  InstallOutcome outcome;
  Install(
      &run, page, &outcome,
      [&](const std::string& text) -> int {
        if (text != kHaltText || !asked) return 0;
        // The installation stands still while the question is open.
        HWND progress = run.CurrentPage();
        file = ItemText(progress, 101);
        percent = ItemText(progress, 103);
        tildeThere = FileExists(SystemDir() + "kdrs32.~ll");
        componentThere = FileExists(SystemDir() + "kdrs32.dll");
        if (c.answer != kAnswerEscape) return c.answer;
        HWND box = FindHaltQuestion(run.pid());
        if (!box || !Activate(box) || !PressKey(VK_ESCAPE)) return 0;
        return -1;
      },
      onPoll);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(asked) << "the slow file's extraction was not seen";
  ASSERT_EQ(outcome.boxes.size(), 1u) << "the halt question only; a halt shows no message";
  EXPECT_EQ(file, kSlowEntry);
  // 19 installable records of 23 steps: the bar stops at 82 %.
  EXPECT_EQ(percent, "82%");
  EXPECT_TRUE(tildeThere) << "the shared runtime waits under its tilde name until the commit";
  EXPECT_FALSE(componentThere) << "the shared runtime takes its own name only at the commit";
  EXPECT_EQ(outcome.succeeded, goesOn);
  EXPECT_EQ(outcome.failed, !goesOn);
  Leave(&run, outcome);

  if (!goesOn) {
    ExpectSameMachine(before, Snapshot(), "after the halt");
    return;
  }
  for (const PayloadRecord& r : layout_.records) {
    if (!IsProgram(r) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
    std::string where = IsPlugin(r) ? explorer_.plugins : std::string(kInstallDir);
    EXPECT_TRUE(SameContent(where + r.name, Source(r.name))) << where << r.name;
  }
  EXPECT_TRUE(SameContent(SystemDir() + "kdrs32.dll", DemoSource("kdrs32.dll")));
  ExpectNoLeftovers({kInstallDir, SystemDir(), navigator_.plugins, explorer_.plugins});
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

INSTANTIATE_TEST_SUITE_P(Install, HaltTest,
                         testing::Values(HaltCase{"CancelThenNoGoesOn", Ask::kCancelButton, kAnswerNo},
                                         HaltCase{"CancelThenYesRollsBack", Ask::kCancelButton, kAnswerYes},
                                         HaltCase{"CancelThenEscapeRollsBack", Ask::kCancelButton, kAnswerEscape},
                                         HaltCase{"EscapeKeyThenYesRollsBack", Ask::kEscapeKey, kAnswerYes}),
                         [](const testing::TestParamInfo<HaltCase>& info) { return std::string(info.param.name); });

// A close request to the main window halts without a question: the
// installation stops at its next record and rolls back.
class InstallHaltTest : public ProgressScenario {};

TEST_F(InstallHaltTest, CloseRequestToTheMainWindowRollsBackWithoutAsking) {
  PlaceBothBrowsers();
  std::string setup = SlowVariant();
  ASSERT_FALSE(setup.empty());
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  MachineState before = Snapshot();
  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page, setup);
  if (HasFatalFailure()) return;
  readProgressTexts_ = false;
  bool closed = false;
  InstallOutcome outcome;
  Install(&run, page, &outcome, nullptr, [&] {
    if (!closed && FileExists(std::string(kInstallDir) + kSlowEntry))
      closed = PostMessageA(run.main(), WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(closed) << "the slow file's extraction was not seen";
  EXPECT_TRUE(outcome.boxes.empty());
  EXPECT_TRUE(outcome.failed);
  Leave(&run, outcome);
  ExpectSameMachine(before, Snapshot(), "after the close request");
}

// ---------------------------------------------------------------------------
// A large payload

class InstallLargePayloadTest : public ProgressScenario {};

TEST_F(InstallLargePayloadTest, FiftyMegabytesInstallAndAreTimed) {
  std::string dlls = WineLibraryDir();
  ASSERT_FALSE(dlls.empty()) << "no Wine libraries to make a large payload of";
  const char* const kLarge[] = {"mshtml.dll", "wined3d.dll", "windowscodecs.dll"};
  std::string extra;
  for (const char* name : kLarge)
    extra += std::string("entry media\\") + name + "\n  source " + UnixPath(dlls + name) + "\n";
  std::string setup = BuildVariant("large", DemoEntries() + extra, 12);
  ASSERT_FALSE(setup.empty());
  std::string setuppack = Env("E2E_SETUPPACK"), log;
  ASSERT_TRUE(RunHost("d=" + ShellQuote(UnixPath(workDir_) + "/extracted") + "\nstart=$(date +%s%N)\n" +
                          ShellQuote(setuppack) + " extract " + ShellQuote(UnixPath(setup)) +
                          " \"$d\" >/dev/null\nend=$(date +%s%N)\necho $(( (end - start) / 1000000 ))\nrm -rf \"$d\"",
                      workDir_, &log));
  PlaceBothBrowsers();
  InstallOutcome outcome;
  InstallThrough(Choices(), &outcome, setup);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> bytes;
  ReadWholeFile(setup, &bytes);
  size_t unpacked = 0;
  for (const PayloadRecord& r : layout_.records) {
    std::vector<uint8_t> source;
    if (!(r.flags & 0x0001) && ReadWholeFile(DemoSource(r.name), &source)) unpacked += source.size();
  }
  for (const char* name : kLarge) {
    std::vector<uint8_t> source;
    if (ReadWholeFile(dlls + name, &source)) unpacked += source.size();
  }
  NoteTiming(std::to_string(bytes.size()) + "-byte setup file, " + std::to_string(unpacked) +
             " bytes unpacked: Next on the browser page to the finish page " + std::to_string(outcome.milliseconds) +
             " ms; setuppack extract on the host " + log.substr(0, log.find('\n')) + " ms");
  for (const char* name : kLarge)
    EXPECT_TRUE(SameContent(std::string(kInstallDir) + "media\\" + name, dlls + name)) << name;
  for (const PayloadRecord& r : layout_.records) {
    if (IsProgram(r) && !IsPlugin(r) && _stricmp(r.name.c_str(), "npu32.exe") != 0) {
      EXPECT_TRUE(SameContent(std::string(kInstallDir) + r.name, DemoSource(r.name))) << r.name;
    }
  }
}

}  // namespace
}  // namespace e2e
