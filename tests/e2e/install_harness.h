// What the installation and uninstaller scenarios share: the demo build's
// files seen from the prefix, fake browsers placed and registered, host
// commands (tmpfs, setuppack) run from inside the prefix, the wizard driven
// to the installation and watched through it, a picture of the machine
// (files and registry) to compare before and after, Start Menu links, the
// completed uninstaller read back, and files held open the way another
// program would hold them.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "payload.h"
#include "wizard.h"

namespace e2e {

// ---------------------------------------------------------------------------
// Where things are

// The Win32 build directory that holds this test program (through Z:),
// with a trailing backslash; the demo modules and the fake browsers lie in it.
std::string Win32BuildDir();
// The file that an entry of the demo payload was packed from.
std::string DemoSource(const std::string& entryName);
std::string SystemDir();      // C:\windows\system32\ under Wine
// Wine's own Win32 libraries (through Z:), real code of some megabytes each
// for large payloads; "" when they are not found.
std::string WineLibraryDir();
// The user's Start Menu\Programs\ folder, or the all-users one.
std::string ProgramsMenuDir(bool allUsers = false);
std::string Lower(std::string s);
std::string WithBackslash(std::string path);
std::string StripBackslash(std::string path);

// ---------------------------------------------------------------------------
// Host commands

// RunHostScript that fails the assertion unless the script exits with 0.
testing::AssertionResult RunHost(const std::string& script, const std::string& workDir, std::string* log = nullptr,
                                 DWORD timeoutMs = 120000);

// ---------------------------------------------------------------------------
// Files and versions

bool SameContent(const std::string& a, const std::string& b);
bool CopyTree(const std::string& from, const std::string& to);
// Files of dir (recursively, relative names) that match a wildcard name.
std::vector<std::string> FindFilesBelow(const std::string& dir, const std::string& pattern);
// The fixed file version (dwFileVersionMS, dwFileVersionLS) read with the
// version library; false when the file has none.
bool FileVersion(const std::string& path, DWORD* ms, DWORD* ls);
// The image with the fixed file version of its version resource changed;
// false when it carries none.
bool WithFileVersion(std::vector<uint8_t>* image, DWORD ms, DWORD ls);

// A file held open by the test, as an application holds a file it uses.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  // share: FILE_SHARE_* flags granted to others (0: nobody else may open it).
  testing::AssertionResult Hold(const std::string& path, DWORD share);
  void Release();
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// ---------------------------------------------------------------------------
// The machine, before and after

// Every file and directory below the roots (size, time and, for small files,
// a content hash) and the registry branches that an installation can touch.
struct MachineState {
  std::map<std::string, std::string> files;     // lower-case path -> description
  std::map<std::string, std::string> registry;  // "ROOT\key" or "ROOT\key|value" -> description
};
MachineState TakeSnapshot(const std::vector<std::string>& roots = {"C:\\"});
// One line per difference: "+ path", "- path", "~ path: old -> new". Paths
// (lower case) for which skip returns true are not compared.
std::vector<std::string> Differences(const MachineState& before, const MachineState& after,
                                     const std::function<bool(const std::string&)>& skip = nullptr);
std::string JoinLines(const std::vector<std::string>& lines, size_t max = 40);

// Prints a measurement, and appends it to the file that E2E_TIMINGS names
// (a Windows path) when that is set: logs of scenarios that pass are not kept.
void NoteTiming(const std::string& text);

// ---------------------------------------------------------------------------
// Start Menu

struct ShellLink {
  std::string path;  // the .lnk file
  std::string target, workingDir, arguments, description, icon;
};
// A link's fields as the shell reads them (only the path when it cannot).
ShellLink ReadShellLink(const std::string& path);
// The links of a Start Menu group (a folder of ProgramsMenuDir(allUsers)).
std::vector<ShellLink> GroupLinks(const std::string& group, bool allUsers = false);

// ---------------------------------------------------------------------------
// The completed uninstaller

struct UninstallerImage {
  PayloadLayout header;  // the header behind its marker (records from the appended directory)
  uint32_t languageId = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> directory;  // DirectorySize bytes from DirectoryOffset on
  bool hasTrailer = false;
  // The trailer behind the directory ("NPUR", a byte count, then texts), each
  // text as its kind letter and its path: "N" names carried on from earlier
  // installations, "P" Plugins folders written to, "D" folders created.
  std::vector<std::string> trailer;
};
// Reads a completed uninstaller: the header behind its one marker, the
// directory appended at DirectoryOffset, walked with EntryCount, and the
// trailer behind it (which must run exactly to the end of the file).
testing::AssertionResult ReadUninstaller(const std::string& path, UninstallerImage* out);

// ---------------------------------------------------------------------------
// Browsers

struct FakeBrowser {
  std::string dir;      // the browser's directory, no trailing backslash
  std::string exe;      // its executable's full path
  std::string plugins;  // dir + "\Plugins\"
};
// Copies a fixture browser (tests/fixtures/browsers) to dir and registers
// it under App Paths as exeName, replacing what Wine registered there.
testing::AssertionResult PlaceBrowser(const std::string& variant, const std::string& dir, const std::string& exeName,
                                      FakeBrowser* out);

// ---------------------------------------------------------------------------
// The wizard

struct Choices {
  std::string installDir = "C:\\Tovan\\Zephyron";  // empty: the proposed one, as it stands
  bool navigator = true, explorer = true;
};

// The halt question of the progress page ("Install", Yes 6, No 7); null when
// it is not shown.
HWND FindHaltQuestion(DWORD pid);

// Posts a click to a button that a user could click, without asking the
// program anything: while it decodes an entry it serves no messages, and a
// text read from it would wait for that.
bool PostClickQuietly(HWND parent, int id);

// What a run of the installation showed.
struct InstallOutcome {
  bool progressShown = false;
  bool succeeded = false;  // the finish page is the success page (406)
  bool failed = false;     // the failure page (407)
  std::vector<std::string> files;     // the progress page's File: texts, in order, without repeats
  std::vector<std::string> percents;  // its percentage texts, likewise
  std::vector<std::string> boxes;     // texts of the message boxes answered
  DWORD milliseconds = 0;             // Next on the browser page to the finish page
  HWND finish = nullptr;
};

// Answers a message box shown during the installation (the halt question
// among them): the button to press, 0 when the box is not expected (the run
// then fails, naming it), or -1 when the answer itself dealt with the box.
using BoxAnswer = std::function<int(const std::string& text)>;

class InstallScenario : public SetupTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The machine of most scenarios: Navigator 3.0 at C:\Browsers\Navigator\Program
  // and Explorer 4.70 at C:\Browsers\Explorer, each with an empty Plugins folder.
  void PlaceBothBrowsers();
  // An older kdrs32.dll (file version 1.0.0.0) in the system folder, for the
  // scenarios whose commit must replace a shared component; its bytes in
  // *bytes when given.
  void PlaceOldSharedComponent(std::vector<uint8_t>* bytes = nullptr);
  // Starts exe (the demo copy when empty) and goes to the browser page with
  // the choices set; answers the directory page's questions (create: Yes;
  // not enough space: Ignore).
  void ToBrowserPage(SetupRun* run, const Choices& choices, HWND* page, const std::string& exe = "");
  // The same for a run already started.
  void DriveToBrowserPage(SetupRun* run, const Choices& choices, HWND* page);
  // Next on the browser page, then watches the installation until a finish
  // page shows, answering boxes with answer (none expected when null).
  // onPoll, when given, runs on every poll while the run is not finished.
  void Install(SetupRun* run, HWND page, InstallOutcome* outcome, const BoxAnswer& answer = nullptr,
               const std::function<void()>& onPoll = nullptr, DWORD timeoutMs = 90000);
  // Return to Windows on the finish page; the run ends with 0 and leaves no
  // temporary file.
  void Leave(SetupRun* run, const InstallOutcome& outcome);
  // The whole wizard with the demo payload (or exe) and these choices, to the
  // success page and out.
  void InstallThrough(const Choices& choices, InstallOutcome* outcome = nullptr, const std::string& exe = "");

  // Builds a setup file from manifest text (the stub and the demo's sources
  // are filled in for @STUB@, @MODULES@ and @LOGO@) with the host's setuppack;
  // stub, when given, is another stub than the Win32 build's setup.exe.
  std::string BuildVariant(const std::string& name, const std::string& manifest, int level = 1,
                           const std::string& stub = "");
  // The demo manifest's entries as manifest text (for variants), with the
  // entry of one name left out or its source replaced.
  std::string DemoEntries(const std::map<std::string, std::string>& sources = {}) const;

  // Roots of the machine picture: C:\ and whatever a scenario adds (a drive).
  MachineState Snapshot() const { return TakeSnapshot(roots_); }
  // Fails, listing them, when after differs from before beyond what skip allows.
  void ExpectSameMachine(const MachineState& before, const MachineState& after, const std::string& when,
                         const std::function<bool(const std::string&)>& skip = nullptr);
  // No bak*.tmp, no tilde file of the shared runtime, anywhere below these.
  void ExpectNoLeftovers(const std::vector<std::string>& dirs);

  // A drive letter of the prefix linked to a fresh tmpfs of this many KB,
  // unmounted and unlinked when the scenario ends. Returns "X:\".
  std::string MountSmallDrive(char letter, int kilobytes);

  std::vector<std::string> roots_ = {"C:\\"};
  std::string args_;  // the command line that ToBrowserPage starts the program with
  FakeBrowser navigator_, explorer_;
  std::vector<std::string> undo_;  // host commands that undo this scenario's host changes
  // Install reads the progress page's texts on every poll; while an entry
  // is decoded each read waits until the program serves messages again.
  bool readProgressTexts_ = true;
};

// A record of the demo payload by name; null when absent.
const PayloadRecord* Record(const PayloadLayout& layout, const std::string& name);
bool IsPlugin(const PayloadRecord& r);
bool IsShared(const PayloadRecord& r);   // placed by the shared placement
bool IsProgram(const PayloadRecord& r);  // program file or plug-in

extern const char kUninstallKey[];  // HKLM ...\Uninstall\Zephyron!
extern const char kUserKey[];       // HKCU Software\Tovan\Zephyron\Main
extern const char kMachineKey[];    // HKLM Software\Tovan\Zephyron\1.0
extern const char kSessionManager[];
extern const char kSuccessText[];   // the start of page 406's text
extern const char kFailureText[];   // the start of page 407's text

}  // namespace e2e
