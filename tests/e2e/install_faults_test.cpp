// Faults during the installation: a program file that another program holds
// open, a disk that fills up, and an old shared component in use at the
// commit (the setup file itself: setup_file_test.cpp).
// After every rollback the machine is as it was before.
#include <gtest/gtest.h>

#include <cstring>

#include "install_harness.h"

namespace e2e {
namespace {

const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";

// ---------------------------------------------------------------------------
// A program file in use

struct InUseCase {
  const char* name;
  DWORD share;        // what the holder lets others do
  const char* ending;  // the end of the prompt, behind the file's path
  int answer;
  bool releaseFirst;  // the holder lets go before the answer
  bool succeeds;
};

class FileInUseTest : public InstallScenario, public testing::WithParamInterface<InUseCase> {};

TEST_P(FileInUseTest, PromptDecidesWhatHappensToIt) {
  const InUseCase& c = GetParam();
  PlaceBothBrowsers();
  const std::string held = std::string(kInstallDir) + "npsa32.exe";
  const char old[] = "the player of an earlier installation, held open by its user";
  const std::vector<uint8_t> oldBytes(old, old + sizeof old);
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  ASSERT_TRUE(WriteWholeFile(held, oldBytes));
  // Before the hold: a file that nobody else may open cannot be read for
  // the picture either.
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, c.share));

  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  const std::string prompt = held + c.ending;
  Install(&run, page, &outcome, [&](const std::string& text) {
    if (text != prompt) return 0;
    if (c.releaseFirst) holder.Release();
    return c.answer;
  });
  if (HasFatalFailure()) return;
  ASSERT_EQ(outcome.boxes.size(), 1u) << "one prompt, and no message after the answer";
  EXPECT_EQ(outcome.succeeded, c.succeeds);
  EXPECT_EQ(outcome.failed, !c.succeeds);
  Leave(&run, outcome);
  holder.Release();

  std::vector<uint8_t> now;
  ASSERT_TRUE(ReadWholeFile(held, &now));
  if (!c.succeeds) {
    ExpectSameMachine(before, Snapshot(), "after the rollback");
    EXPECT_TRUE(now == oldBytes) << held << " must be as its user left it";
    return;
  }
  UninstallerImage u;
  ASSERT_TRUE(ReadUninstaller(std::string(kInstallDir) + "NpU32.exe", &u));
  const PayloadRecord* record = u.header.Find("npsa32.exe");
  ASSERT_NE(record, nullptr);
  if (c.answer == IDIGNORE) {
    EXPECT_TRUE(now == oldBytes) << "Ignore leaves " << held << " as it was, after the commit too";
    EXPECT_FALSE(record->flags & 0x2000) << "a file skipped with Ignore was not written by this run";
  } else {
    EXPECT_TRUE(SameContent(held, DemoSource("npsa32.exe")));
    EXPECT_TRUE(record->flags & 0x2000);
  }
  ExpectNoLeftovers({kInstallDir, SystemDir()});
}

// A holder that lets others read makes the file one that exists and cannot
// be written: the write-protection prompt. One that lets nobody in hides
// even its existence from the extraction's probe, which then takes it for a
// file that cannot be created: the write-error prompt.
INSTANTIATE_TEST_SUITE_P(
    Install, FileInUseTest,
    testing::Values(
        InUseCase{"ReadersAllowedIgnore", FILE_SHARE_READ, ": Cannot remove this file because it is write protected.",
                  IDIGNORE, false, true},
        InUseCase{"ReadersAllowedAbort", FILE_SHARE_READ, ": Cannot remove this file because it is write protected.",
                  IDABORT, false, false},
        InUseCase{"ReadersAllowedRetryOnceClosed", FILE_SHARE_READ,
                  ": Cannot remove this file because it is write protected.", IDRETRY, true, true},
        InUseCase{"NobodyAllowedCancel", 0, ": write error!", IDCANCEL, false, false},
        InUseCase{"NobodyAllowedRetryOnceClosed", 0, ": write error!", IDRETRY, true, true}),
    [](const testing::TestParamInfo<InUseCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A full disk

class InstallFaultTest : public InstallScenario {};

TEST_F(InstallFaultTest, FullDiskDuringTheProgramFilesRollsBackOnCancel) {
  PlaceBothBrowsers();
  // Room for a few program files, not for all of them.
  std::string drive = MountSmallDrive('x', 160);
  ASSERT_FALSE(drive.empty());
  roots_.push_back(drive);
  ASSERT_TRUE(MakeDirectories(drive + "Zephyron")) << "the small drive is not there: " << LastErrorText();
  MachineState before = Snapshot();

  SetupRun run;
  HWND page = nullptr;
  Choices choices;
  choices.installDir = drive + "Zephyron";
  ToBrowserPage(&run, choices, &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  const std::string ending = ": write error!";
  Install(&run, page, &outcome, [&](const std::string& text) {
    bool ours = text.compare(0, drive.size() + 9, drive + "Zephyron\\") == 0 && text.size() > ending.size() &&
                text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
    return ours ? IDCANCEL : 0;
  });
  if (HasFatalFailure()) return;
  ASSERT_FALSE(outcome.boxes.empty());
  EXPECT_TRUE(outcome.failed) << "Cancel at the write error ends the installation";
  // Cancel gives the file up: the close of its output stream does not ask
  // the same question again.
  EXPECT_EQ(outcome.boxes.size(), 1u) << "Cancel must end the file's extraction:" << JoinLines(outcome.boxes);
  Leave(&run, outcome);
  ExpectSameMachine(before, Snapshot(), "after the rollback");
}

// ---------------------------------------------------------------------------
// The commit with the old shared component in use

TEST_F(InstallFaultTest, OldSharedComponentInUseIsReplacedAtTheNextRestart) {
  PlaceBothBrowsers();
  const std::string component = SystemDir() + "kdrs32.dll", tilde = SystemDir() + "kdrs32.~ll";
  std::vector<uint8_t> old;
  PlaceOldSharedComponent(&old);
  if (HasFatalFailure()) return;
  HeldFile holder;
  // A program that has the library loaded: others may read it, nobody may
  // replace it.
  ASSERT_TRUE(holder.Hold(component, FILE_SHARE_READ));

  InstallOutcome outcome;
  InstallThrough(Choices(), &outcome);
  if (HasFatalFailure()) return;
  // Wine never reports the copy as in use to the file-placement service,
  // so no in-use prompt came: the tilde file was written and its rename
  // failed at the commit.
  EXPECT_TRUE(outcome.boxes.empty());
  std::vector<uint8_t> now;
  ASSERT_TRUE(ReadWholeFile(component, &now));
  EXPECT_TRUE(now == old) << "the component in use stays until the restart";
  EXPECT_TRUE(SameContent(tilde, DemoSource("kdrs32.dll"))) << "its successor waits beside it";
  std::vector<std::string> pending =
      ReadRegMultiString(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations");
  bool scheduled = false;
  for (size_t i = 0; i + 1 < pending.size(); i += 2)
    scheduled |= Lower(pending[i]) == Lower("\\??\\" + tilde) && Lower(pending[i + 1]) == Lower("!\\??\\" + component);
  std::string all;
  for (const std::string& s : pending) all += "\n    " + s;
  EXPECT_TRUE(scheduled) << "PendingFileRenameOperations:" << (all.empty() ? std::string(" (none)") : all);
  // The installation is complete otherwise.
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_TRUE(SameContent(std::string(kInstallDir) + "npsa32.exe", DemoSource("npsa32.exe")));
}

// ---------------------------------------------------------------------------
// A scanner reading the new uninstaller

// Opens path, read sharing only, as soon as it appears (a virus scanner does
// so with every new program), and holds it until the scenario ends.
class Scanner {
 public:
  explicit Scanner(std::string path) : path_(std::move(path)) {
    thread_ = CreateThread(nullptr, 0, &Scanner::Watch, this, 0, nullptr);
  }
  ~Scanner() {
    stop_ = true;
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool held() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  static DWORD WINAPI Watch(void* self) {
    Scanner* s = static_cast<Scanner*>(self);
    while (!s->stop_ && s->file_ == INVALID_HANDLE_VALUE) {
      s->file_ = CreateFileA(s->path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (s->file_ == INVALID_HANDLE_VALUE) Sleep(1);
    }
    return 0;
  }
  std::string path_;
  HANDLE thread_ = nullptr;
  volatile HANDLE file_ = INVALID_HANDLE_VALUE;
  volatile bool stop_ = false;
};

// The uninstaller cannot be completed while the scanner holds it: the
// installation fails with a write error that names it and rolls back (with
// an argument, 1603). What the rollback cannot delete while the scanner
// holds it goes at the next restart; nothing else of the run stays.
TEST_F(InstallFaultTest, ScannerHoldingTheNewUninstallerFailsAndRollsBack) {
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  const std::string uninstaller = std::string(kInstallDir) + "NpU32.exe";
  args_ = "/LOG=\"" + TempDir() + "scanner.log\"";
  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  {
    Scanner scanner(uninstaller);
    readProgressTexts_ = false;
    Install(&run, page, &outcome, [&](const std::string& text) {
      return Lower(text) == Lower(uninstaller + ": write error!") ? IDOK : 0;
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scanner.held()) << "the scanner never saw the uninstaller";
    std::vector<uint8_t> log;
    ReadWholeFile(TempDir() + "scanner.log", &log);
    EXPECT_TRUE(outcome.failed) << "the installation succeeded without its uninstaller:\n"
                                << std::string(log.begin(), log.end());
    EXPECT_EQ(outcome.boxes.size(), 1u) << JoinLines(outcome.boxes);
    ASSERT_TRUE(Click(outcome.finish, kQuit));
    DWORD code = 0;
    ASSERT_TRUE(run.WaitExit(&code));
    EXPECT_EQ(code, 1603u);
  }
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_TRUE(GroupLinks("Zephyron!").empty());
  std::vector<std::string> pending =
      ReadRegMultiString(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations");
  bool scheduled = false;
  for (size_t i = 0; i + 1 < pending.size(); i += 2)
    scheduled |= Lower(pending[i]) == Lower("\\??\\" + uninstaller) && pending[i + 1].empty();
  if (FileExists(uninstaller)) {
    EXPECT_TRUE(scheduled) << "the raw uninstaller stays for good";
  }
  const std::string folder = Lower(StripBackslash(kInstallDir));
  ExpectSameMachine(before, Snapshot(), "after the rollback", [&](const std::string& key) {
    return key == Lower(uninstaller) || key == folder || key == Lower("c:\\tovan") ||
           key == Lower(TempDir() + "scanner.log") ||
           key == Lower(std::string("hklm\\") + kSessionManager + "|pendingfilerenameoperations");
  });
  DeleteFileA((TempDir() + "scanner.log").c_str());
}

}  // namespace
}  // namespace e2e
