// The setup file is opened once, when the program starts, and read through
// that handle to the end: while the wizard is up nobody can rename, replace,
// delete or lock it, so the installed files are the ones of the file that was
// started; and a setup file that cannot be opened at the start ends the run
// with a read error before the first window.
#include <gtest/gtest.h>

#include "install_harness.h"

namespace e2e {
namespace {

const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";

class SetupFileTest : public InstallScenario {
 protected:
  // The last installable record: its stream is the last that the
  // installation reads, so a copy whose other bytes are the same up to it
  // installs everything else unchanged.
  const PayloadRecord* LastInstallable() const {
    const PayloadRecord* last = nullptr;
    for (const PayloadRecord& r : layout_.records)
      if (!(r.flags & 0x0001)) last = &r;
    return last;
  }
  // The demo setup file with the stream of one record replaced by a stream
  // of other content: what an attacker would put in the file's place.
  std::string CraftedCopy(const PayloadRecord& record, const std::string& content) {
    std::string setuppack = Env("E2E_SETUPPACK");
    if (setuppack.empty()) {
      ADD_FAILURE() << "E2E_SETUPPACK (the host's setuppack) is not set: scripts/e2e.sh sets it";
      return "";
    }
    std::string packed = workDir_ + "crafted.packed";
    if (!RunHost(ShellQuote(setuppack) + " pack-stream " + ShellQuote(UnixPath(content)) + " " +
                     ShellQuote(UnixPath(packed)),
                 workDir_)) {
      ADD_FAILURE() << "cannot pack " << content;
      return "";
    }
    std::vector<uint8_t> stream, bytes = demo_;
    EXPECT_TRUE(ReadWholeFile(packed, &stream));
    // DataOffset follows the reserved word behind the name (and the version
    // fields of a versioned record).
    size_t tail = record.nameAt() + record.name.size() + 2 + ((record.flags & 0x0016) ? 8 : 0);
    size_t offset = Get32(bytes, tail + 2);
    if (bytes.size() < offset + stream.size()) bytes.resize(offset + stream.size());
    std::copy(stream.begin(), stream.end(), bytes.begin() + offset);
    return WriteSetup(bytes, "crafted.exe");
  }
  void ExpectGenuineFiles() {
    for (const PayloadRecord& r : layout_.records) {
      if ((r.flags & 0x0001) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
      std::string at = IsShared(r) ? SystemDir() + r.name
                       : IsPlugin(r) ? navigator_.plugins + r.name
                                     : std::string(kInstallDir) + r.name;
      EXPECT_TRUE(SameContent(at, DemoSource(r.name))) << at << " is not the genuine " << r.name;
    }
  }
};

TEST_F(SetupFileTest, CannotBeReplacedWhileTheWizardIsUp) {
  PlaceBothBrowsers();
  std::string setup = DemoCopy();
  const PayloadRecord* target = LastInstallable();
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->flags & 0x0010, 0) << target->name << ": the crafted copy expects a versioned module";
  // The attacker's program: as long as the genuine one (the record knows its
  // size in KB), other bytes.
  std::vector<uint8_t> program;
  ASSERT_TRUE(ReadWholeFile(DemoSource(target->name), &program));
  const char mark[] = "not the genuine program";
  std::copy(mark, mark + sizeof mark, program.begin() + program.size() / 2);
  ASSERT_TRUE(WriteWholeFile(workDir_ + "crafted-" + target->name, program));
  std::string crafted = CraftedCopy(*target, workDir_ + "crafted-" + target->name);
  ASSERT_FALSE(crafted.empty());

  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, Choices(), &page, setup);
  if (HasFatalFailure()) return;
  // What a program of the same user tries while the wizard waits.
  bool renamed = MoveFileA(setup.c_str(), (setup + ".old").c_str()) != 0;
  DWORD renameError = GetLastError();
  EXPECT_FALSE(renamed) << "the running setup file could be renamed";
  if (renamed) {
    EXPECT_TRUE(CopyFileA(crafted.c_str(), setup.c_str(), FALSE)) << LastErrorText();
  } else {
    EXPECT_TRUE(renameError == ERROR_SHARING_VIOLATION || renameError == ERROR_ACCESS_DENIED)
        << LastErrorText(renameError);
    EXPECT_FALSE(DeleteFileA(setup.c_str())) << "the running setup file could be deleted";
    HANDLE writer = CreateFileA(setup.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "the running setup file could be opened for writing";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    HeldFile lock;
    EXPECT_FALSE(lock.Hold(setup, 0)) << "another program could lock the running setup file for itself";
    // Reading it along is harmless and stays possible.
    HeldFile reader;
    EXPECT_TRUE(reader.Hold(setup, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  }
  InstallOutcome outcome;
  Install(&run, page, &outcome);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(outcome.succeeded);
  Leave(&run, outcome);
  ExpectGenuineFiles();
  EXPECT_TRUE(SameContent(setup, demoPath_)) << "the setup file itself changed";
}

// Started, then renamed before its first instruction ran: the file that was
// started cannot be opened by its name any more.
TEST_F(SetupFileTest, NotThereAtTheStartSaysReadErrorAndEnds) {
  std::string setup = DemoCopy(), moved = setup + ".moved";
  std::string line = "\"" + setup + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, workDir_.c_str(),
                             &si, &pi))
      << LastErrorText();
  bool moveOk = MoveFileA(setup.c_str(), moved.c_str()) != 0;
  DWORD moveError = GetLastError();
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  if (!moveOk) {
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    FAIL() << "cannot rename the started setup file: " << LastErrorText(moveError);
  }
  HWND box = nullptr;
  EXPECT_TRUE(WaitMessageBox(pi.dwProcessId, setup + ": read error!", &box));
  if (box) {
    EXPECT_TRUE(AnswerMessageBox(pi.dwProcessId, setup + ": read error!", IDOK));
  }
  EXPECT_TRUE(PollUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, kTimeoutMs));
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0xFFFFFFFFu) << "exit code -1";
  EXPECT_FALSE(FindWindowA("InstClass", nullptr)) << "a window was made although the setup file was gone";
  EXPECT_EQ(NewTempFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
