// What the uninstaller scenarios share: the uninstaller started as the shell
// starts a program, its texts, and the scenario base that answers its boxes
// and waits for its removal copy.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install_harness.h"

namespace e2e {

const char kInstallDir[] = "C:\\Tovan\\Zephyron\\";
const char kConfirm[] = "Do you want to remove Zephyron! and all of its components from this computer?";
const char kRemoved[] = "Zephyron! has been removed from this computer.";
const char kNoRecord[] =
    "This copy of the uninstaller holds no record of an installation, so it cannot remove anything. Use the Uninstall "
    "Zephyron! item of the Start menu.";
const char kInUseStart[] = "These files are in use and could not be removed:";
const char kSharedPromptStart[] = "The following shared file is no longer used by any program: ";
// The question before a shared file at zero goes.
inline std::string SharedPrompt(const std::string& path) {
  return kSharedPromptStart + path +
         ". Do you want to remove it? If another program still uses it, that program may stop working. If you are "
         "not sure, choose No: keeping it does no harm.";
}
inline bool IsSharedPrompt(const std::string& text) { return text.compare(0, strlen(kSharedPromptStart), kSharedPromptStart) == 0; }

// The paths scheduled for deletion at the next restart (sources of the pairs
// whose target is empty), lower case, without the \??\ prefix.
inline std::set<std::string> ScheduledDeletions() {
  std::vector<std::string> pending =
      ReadRegMultiString(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations");
  std::set<std::string> paths;
  for (size_t i = 0; i + 1 < pending.size(); i += 2) {
    if (!pending[i + 1].empty()) continue;
    std::string p = pending[i];
    if (p.compare(0, 4, "\\??\\") == 0) p = p.substr(4);
    paths.insert(Lower(p));
  }
  return paths;
}

inline std::string PendingText() {
  std::string all;
  for (const std::string& p : ReadRegMultiString(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations"))
    all += "\n    \"" + p + "\"";
  return all.empty() ? " (none)" : all;
}

// Where a user finds the uninstall command.
enum class StartFrom { kStartMenu, kUninstallString };

// The uninstaller started as the shell starts a program: a command line and
// a current directory of the starter's choosing.
class Uninstaller {
 public:
  ~Uninstaller() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 0xDEAD);
    CloseHandle(process_);
  }
  testing::AssertionResult Start(const std::string& commandLine, const std::string& currentDir,
                                 const std::string& output) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi);
    DWORD error = GetLastError();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) return testing::AssertionFailure() << "cannot start " << commandLine << ": " << LastErrorText(error);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    return testing::AssertionSuccess();
  }
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  testing::AssertionResult WaitExit(DWORD* code, DWORD timeoutMs = kTimeoutMs) {
    if (!PollUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs))
      return Failure("the uninstaller did not end within " + std::to_string(timeoutMs) + " ms");
    GetExitCodeProcess(process_, code);
    return testing::AssertionSuccess();
  }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

inline std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class UninstallTest : public InstallScenario {
 protected:
  // The wizard's choices for an installation into folder.
  Choices At(const std::string& folder, bool navigator = true, bool explorer = true) {
    Choices c;
    c.installDir = StripBackslash(folder);
    c.navigator = navigator;
    c.explorer = explorer;
    return c;
  }
  // Starts the uninstaller from a command line (a quoted path, as in
  // UninstallString), by default in the install directory as its Start Menu
  // item does; its output goes to the scenario's folder, so that nothing of
  // the test lands in the install directory.
  void Start(Uninstaller* p, const std::string& commandLine, const std::string& currentDir = kInstallDir) {
    ASSERT_TRUE(p->Start(commandLine, currentDir, workDir_ + "uninstaller.out.txt"));
  }
  // Answers its boxes in order, each with the button given, and waits for its
  // exit code. Questions about shared files at zero that the list does not
  // name are answered Yes (and kept in sharedPrompts_).
  void Answer(Uninstaller* p, const std::vector<std::pair<std::string, int>>& boxes, DWORD* code) {
    for (const auto& [text, button] : boxes) {
      if (!IsSharedPrompt(text)) {
        std::string next;
        ASSERT_TRUE(NextBox(p, &next)) << "waiting for " << text;
      }
      ASSERT_TRUE(AnswerMessageBox(p->pid(), text, button)) << text;
    }
    ASSERT_TRUE(p->WaitExit(code));
  }
  // Waits for its next box that is no question about a shared file,
  // answering those Yes on the way; its text in *text.
  bool NextBox(Uninstaller* p, std::string* text) {
    return PollUntil(
        [&] {
          if (!FindAnyMessageBox(p->pid(), text)) return false;
          if (!IsSharedPrompt(*text)) return true;
          if (AnswerMessageBox(p->pid(), *text, IDYES)) sharedPrompts_.push_back(*text);
          return false;
        },
        kTimeoutMs);
  }
  std::vector<std::string> sharedPrompts_;
  // The uninstaller's copy in the temporary folder removes the original once
  // the uninstaller has ended.
  void WaitSelfRemoval(const std::string& dir = kInstallDir) {
    EXPECT_TRUE(PollUntil([&] { return !FileExists(dir + "NpU32.exe"); }, 20000))
        << dir << "NpU32.exe is still there 20 s after the uninstaller ended";
    // The copy ends right after; let it.
    PollUntil([&] { return !DirectoryExists(dir); }, 3000);
  }
  // Runs the installed uninstaller, confirms, expects success and waits for
  // its self-removal.
  void UninstallConfirmed(const std::string& currentDir = kInstallDir) {
    Uninstaller uninstaller;
    Start(&uninstaller, std::string("\"") + kInstallDir + "NpU32.exe\"", currentDir);
    if (HasFatalFailure()) return;
    DWORD code = 99;
    Answer(&uninstaller, {{kConfirm, IDYES}, {kRemoved, IDOK}}, &code);
    EXPECT_EQ(code, 0u);
    WaitSelfRemoval();
  }
  // The programs' data folder below Program Files, where the removal copy
  // runs (lower case, with a trailing backslash).
  static std::string DataFolder() { return "c:\\program files\\tovan\\setup\\"; }
  // What the uninstaller leaves by design: the programs' data folder, its own copy in a folder
  // of its own there, and the deletion of both at the next restart.
  static bool LeftByDesign(const std::string& key) {
    static const std::string data = DataFolder();
    if (key == data.substr(0, data.size() - 1) || key == "c:\\program files\\tovan") return true;
    if (IsRemovalCopyPath(key, data)) return true;
    return key == Lower(std::string("hklm\\") + kSessionManager + "|pendingfilerenameoperations");
  }
  // <data folder>\npu<8 hex digits> or the copy in it (lower case).
  static bool IsRemovalCopyPath(const std::string& key, const std::string& parent) {
    if (key.compare(0, parent.size(), parent) != 0) return false;
    std::string rest = key.substr(parent.size());
    if (rest.size() < 11 || rest.compare(0, 3, "npu") != 0) return false;
    for (size_t i = 3; i < 11; ++i)
      if (!isxdigit((unsigned char)rest[i])) return false;
    return rest.size() == 11 || rest.substr(11) == "\\npu32.exe";
  }
};

}  // namespace e2e
