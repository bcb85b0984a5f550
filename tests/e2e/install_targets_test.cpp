// The rollback and the files it owes their users: an earlier file that was
// held when the run first reached it and written after a Retry, a target
// that the run wrote twice (one Plugins folder for both browsers, two
// entries whose names differ only in case), and a backup that cannot be put
// back because its target is held when the rollback comes.
#include <gtest/gtest.h>

#include <algorithm>

#include "install_harness.h"

namespace e2e {
namespace {

const char kDir[] = "C:\\Tovan\\Zephyron";
const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";
const char kWriteProtected[] = ": Cannot remove this file because it is write protected.";

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class RollbackTargetTest : public InstallScenario {
 protected:
  Choices InstallChoices() const {
    Choices c;
    c.installDir = kDir;
    return c;
  }
  // Installs (from `exe`, the demo setup file when empty), answers Abort to
  // the write-protection prompt for `held`, and expects the failed end.
  void InstallAbortingAt(const std::string& held, const std::string& exe = "") {
    SetupRun run;
    HWND page = nullptr;
    ToBrowserPage(&run, InstallChoices(), &page, exe);
    if (HasFatalFailure()) return;
    InstallOutcome outcome;
    Install(&run, page, &outcome,
            [&](const std::string& text) { return Lower(text) == Lower(held + kWriteProtected) ? IDABORT : 0; });
    if (HasFatalFailure()) return;
    EXPECT_TRUE(outcome.failed);
    Leave(&run, outcome);
  }
};

// The first attempt finds the earlier npsa32.exe held so that nobody may
// even read it: its backup cannot be taken then. Retry, once it is free,
// must take the backup before the file is written, so that the Abort at
// npu32.exe (held for reading) puts it back byte for byte.
TEST_F(RollbackTargetTest, RetryAfterAHeldProgramFileStillBacksItUp) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  const std::string player = std::string(kInstallDir) + "npsa32.exe", later = std::string(kInstallDir) + "npu32.exe";
  const std::vector<uint8_t> oldPlayer = Bytes("the player of an earlier installation");
  ASSERT_TRUE(WriteWholeFile(player, oldPlayer));
  ASSERT_TRUE(WriteWholeFile(later, Bytes("the updater of an earlier installation")));
  MachineState before = Snapshot();
  HeldFile playerHolder, laterHolder;
  ASSERT_TRUE(playerHolder.Hold(player, 0));
  ASSERT_TRUE(laterHolder.Hold(later, FILE_SHARE_READ));

  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, InstallChoices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  Install(&run, page, &outcome, [&](const std::string& text) {
    if (Lower(text) == Lower(player + ": write error!")) {
      playerHolder.Release();
      return IDRETRY;
    }
    return Lower(text) == Lower(later + kWriteProtected) ? IDABORT : 0;
  });
  if (HasFatalFailure()) return;
  EXPECT_EQ(outcome.boxes.size(), 2u);
  EXPECT_TRUE(outcome.failed);
  Leave(&run, outcome);
  laterHolder.Release();
  std::vector<uint8_t> now;
  ASSERT_TRUE(ReadWholeFile(player, &now)) << player << " is gone after the rollback";
  EXPECT_TRUE(now == oldPlayer) << player << " is not the earlier file";
  ExpectSameMachine(before, Snapshot(), "after Abort");
}

// Both browsers live in one folder, so both get the plug-in in one Plugins
// folder, where there was none: the second write finds the run's own copy.
// After the Abort no plug-in may be left there.
TEST_F(RollbackTargetTest, PlugInWrittenTwiceIntoOneFolderIsRemoved) {
  ASSERT_TRUE(PlaceBrowser("navigator-3.0", "C:\\Browsers\\Both", "netscape.exe", &navigator_));
  ASSERT_TRUE(PlaceBrowser("explorer-4.70", "C:\\Browsers\\Both", "iexplore.exe", &explorer_));
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  const std::string player = std::string(kInstallDir) + "npsa32.exe";
  ASSERT_TRUE(WriteWholeFile(player, Bytes("the player of an earlier installation")));
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(player, FILE_SHARE_READ));

  InstallAbortingAt(player);
  if (HasFatalFailure()) return;
  holder.Release();
  EXPECT_FALSE(FileExists(navigator_.plugins + "npkdr32.dll")) << "the run's plug-in survived the rollback";
  ExpectSameMachine(before, Snapshot(), "after Abort");
}

// Two entries whose names differ only in case name one file: the second
// write finds the first's copy. A third entry, held, fails the run.
TEST_F(RollbackTargetTest, EntriesDifferingOnlyInCaseLeaveNothing) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  const std::string held = std::string(kInstallDir) + "late.dat";
  ASSERT_TRUE(WriteWholeFile(held, Bytes("a file of its user's")));
  const std::string source = workDir_ + "extra.dat";
  ASSERT_TRUE(WriteWholeFile(source, Bytes("an extra file of the payload")));
  std::string extra;
  for (const char* name : {"extra.dat", "extrb.dat", "late.dat"})
    extra += std::string("entry ") + name + "\n  source " + UnixPath(source) + "\n  flags 0x0000\n";
  const std::string built = BuildVariant("twice", DemoEntries() + extra);
  ASSERT_FALSE(built.empty());
  // The packer refuses names that differ only in case, so the second name
  // is changed in the directory of the built file.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(built, &bytes));
  const std::string from = "extrb.dat", to = "EXTRA.DAT";
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  ASSERT_NE(at, bytes.end());
  std::copy(to.begin(), to.end(), at);
  ASSERT_TRUE(RecomputeIntegrity(&bytes));
  const std::string setup = WriteSetup(bytes, "twice-case.exe");
  MachineState before = Snapshot();
  HeldFile holder;
  ASSERT_TRUE(holder.Hold(held, FILE_SHARE_READ));

  InstallAbortingAt(held, setup);
  if (HasFatalFailure()) return;
  holder.Release();
  EXPECT_FALSE(FileExists(std::string(kInstallDir) + "extra.dat")) << "the run's extra.dat survived the rollback";
  ExpectSameMachine(before, Snapshot(), "after Abort");
}

// The rollback cannot put the earlier npsa32.exe back while another program
// holds the run's copy: the backup stays, and a message names it and its
// target, so that the user can put it back by hand.
TEST_F(RollbackTargetTest, FailedRestoreKeepsTheBackupAndNamesIt) {
  PlaceBothBrowsers();
  ASSERT_TRUE(MakeDirectories(kInstallDir));
  const std::string player = std::string(kInstallDir) + "npsa32.exe", later = std::string(kInstallDir) + "npu32.exe";
  const std::vector<uint8_t> oldPlayer = Bytes("the player of an earlier installation");
  ASSERT_TRUE(WriteWholeFile(player, oldPlayer));
  ASSERT_TRUE(WriteWholeFile(later, Bytes("the updater of an earlier installation")));
  HeldFile playerHolder, laterHolder;
  ASSERT_TRUE(laterHolder.Hold(later, FILE_SHARE_READ));

  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, InstallChoices(), &page);
  if (HasFatalFailure()) return;
  InstallOutcome outcome;
  std::string kept;
  Install(&run, page, &outcome, [&](const std::string& text) {
    if (Lower(text) == Lower(later + kWriteProtected)) {
      // The run's copy of the player is in place now; a program starts it.
      if (!playerHolder.Hold(player, 0)) return 0;
      return IDABORT;
    }
    if (Lower(text).find(Lower(player)) != std::string::npos && text.find("bak") != std::string::npos) {
      kept = text;
      return IDOK;
    }
    return 0;
  });
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.failed);
  Leave(&run, outcome);
  playerHolder.Release();
  laterHolder.Release();
  ASSERT_FALSE(kept.empty()) << "no message named the kept backup; boxes:" << JoinLines(outcome.boxes);
  // The backup's path, as the message gives it, holds the earlier player.
  size_t at = Lower(kept).find(Lower(kInstallDir) + "bak");
  ASSERT_NE(at, std::string::npos) << kept;
  size_t end = Lower(kept).find(".tmp", at);
  ASSERT_NE(end, std::string::npos) << kept;
  std::vector<uint8_t> backup;
  ASSERT_TRUE(ReadWholeFile(kept.substr(at, end + 4 - at), &backup)) << "the named backup is gone: " << kept;
  EXPECT_TRUE(backup == oldPlayer) << "the named backup does not hold the earlier player";
}

}  // namespace
}  // namespace e2e
