/*
 * Plays the user of a setup program from outside, through its windows, and compares the files and
 * the registry before and after a run. A scenario places browsers or an old component, takes a
 * snapshot, goes through ToBrowserPage, Install and Leave, and hands two snapshots to
 * ExpectSameMachine. The page that ToBrowserPage delivers goes into Install, and the finish page
 * that Install stores in the outcome goes into Leave. A fatal assertion ends only the function it
 * stands in, so callers check HasFatalFailure between the steps. Work on the Unix host runs as
 * shell scripts, whose undo commands gather in undo_ until TearDown runs them.
 */
#include "install_harness.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace e2e {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zephyron!";
const char kUserKey[] = "Software\\Tovan\\Zephyron\\Main";
const char kMachineKey[] = "Software\\Tovan\\Zephyron\\1.0";
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
// Install compares only the beginning of the finish page's text with these two, so neither may be
// the beginning of the other.
const char kSuccessText[] = "Zephyron! has been successfully installed.";
const char kFailureText[] = "Zephyron! has not been totally installed.";

// ---------------------------------------------------------------------------
// Where things are

std::string Lower(std::string s) {
  // tolower is defined only for values of unsigned char and EOF. Without the inner cast a letter
  // above 0x7F would arrive as a negative number.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty path stays empty. A backslash put there would turn "no folder" into the root of the
// current drive.
std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// Paths of up to three characters stay as they are: "C:\" without its backslash would mean the
// current folder of that drive, not its root.
std::string StripBackslash(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string Win32BuildDir() {
  char full[MAX_PATH];
  // GetFullPathNameA resolves the two ".." steps by text alone. On success it returns the length
  // without the terminator, which is what the string is built from.
  DWORD n = GetFullPathNameA((ProgramDir() + "..\\..\\").c_str(), MAX_PATH, full, nullptr);
  return WithBackslash(std::string(full, n));
}

std::string DemoSource(const std::string& entryName) {
  // E2E_LOGO, when set, takes the place of the logo only; the other entries come from the demo
  // payload of the build.
  if (_stricmp(entryName.c_str(), "logo.bmp") == 0 && !Env("E2E_LOGO").empty()) return Env("E2E_LOGO");
  return Win32BuildDir() + "demo\\payload\\" + entryName;
}

std::string SystemDir() {
  char dir[MAX_PATH];
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  return WithBackslash(std::string(dir, n));
}

std::string WineLibraryDir() {
  // Wine usually shows the Unix root as drive Z:. The first folder that really holds mshtml.dll
  // wins, and an empty string tells the caller that neither does.
  for (const char* dir : {"Z:\\usr\\lib\\wine\\i386-windows\\", "Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows\\"})
    if (FileExists(std::string(dir) + "mshtml.dll")) return dir;
  return "";
}

std::string ProgramsMenuDir(bool allUsers) {
  char dir[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS, nullptr, 0, dir))) return "";
  return WithBackslash(dir);
}

// ---------------------------------------------------------------------------
// Host commands

testing::AssertionResult RunHost(const std::string& script, const std::string& workDir, std::string* log,
                                 DWORD timeoutMs) {
  std::string output;
  int code = RunHostScript(script, workDir, &output, timeoutMs);
  // Handed over before the exit code is looked at, so the caller has the output of a failed
  // command too.
  if (log) *log = output;
  if (code != 0)
    return testing::AssertionFailure() << "the host command failed with " << code << ":\n" << script << "\n" << output;
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Files and versions

bool SameContent(const std::string& a, const std::string& b) {
  // A file that cannot be read makes the answer false, so two missing files do not count as equal.
  std::vector<uint8_t> x, y;
  return ReadWholeFile(a, &x) && ReadWholeFile(b, &y) && x == y;
}

bool CopyTree(const std::string& from, const std::string& to) {
  if (!MakeDirectories(to)) return false;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((WithBackslash(from) + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  // In both branches below the copy stands before "&& ok". One failure therefore does not stop the
  // remaining entries from being copied, but the result stays false.
  bool ok = true;
  do {
    std::string name = data.cFileName;
    // Following "." or ".." would recurse without end. In a do-while loop, continue goes to the
    // condition, so FindNextFileA still moves on.
    if (name == "." || name == "..") continue;
    std::string source = WithBackslash(from) + name, target = WithBackslash(to) + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = CopyTree(source, target) && ok;
    else
      ok = CopyFileA(source.c_str(), target.c_str(), FALSE) && ok;
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return ok;
}

namespace {
// Collects matches with their path relative to the folder where the search began. Folders need
// their own pass with "*": a pattern such as "bak*.tmp" would never list a folder called
// "plugins", and the files below it would be missed.
void FindBelow(const std::string& dir, const std::string& relative, const std::string& pattern,
               std::vector<std::string>* out) {
  for (const std::string& f : ListFiles(dir, pattern)) out->push_back(relative + f);
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((WithBackslash(dir) + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == ".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    FindBelow(WithBackslash(dir) + name, relative + name + "\\", pattern, out);
  } while (FindNextFileA(h, &data));
  FindClose(h);
}
}  // namespace

std::vector<std::string> FindFilesBelow(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> found;
  FindBelow(dir, "", pattern, &found);
  return found;
}

// Leaves ms and ls untouched when it returns false. The info pointer leads into block, so the two
// numbers are copied out before block goes away.
bool FileVersion(const std::string& path, DWORD* ms, DWORD* ls) {
  DWORD handle = 0, size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (!size) return false;
  std::vector<uint8_t> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
    return false;
  *ms = info->dwFileVersionMS;
  *ls = info->dwFileVersionLS;
  return true;
}

// Patches the first fixed version block in the image, found by its signature followed by structure
// version 1.0. The file version lies 8 and 12 bytes behind the signature. The search goes in steps
// of 4 because version resources are aligned to 32 bits, and i + 16 keeps all four fields inside
// the buffer. Returns false, with the image unchanged, if there is no such block.
bool WithFileVersion(std::vector<uint8_t>* image, DWORD ms, DWORD ls) {
  std::vector<uint8_t>& b = *image;
  for (size_t i = 0; i + 16 <= b.size(); i += 4) {
    if (Get32(b, i) == 0xFEEF04BD && Get32(b, i + 4) == 0x00010000) {
      Put32(b, i + 8, ms);
      Put32(b, i + 12, ls);
      return true;
    }
  }
  return false;
}

testing::AssertionResult HeldFile::Hold(const std::string& path, DWORD share) {
  // One HeldFile holds one handle, so holding a second file first lets go of the earlier one.
  Release();
  // The share argument limits what others can do while the handle is open. With FILE_SHARE_READ
  // they can still open the file for reading but not for writing; with 0 even reading fails with a
  // sharing violation.
  handle_ = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    return testing::AssertionFailure() << "cannot hold " << path << ": " << LastErrorText();
  return testing::AssertionSuccess();
}

void HeldFile::Release() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // The reset lets Release be called repeatedly. The in-use test does so: once inside the answer
  // to the prompt, and again after the wizard has closed.
  handle_ = INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------------------
// The machine, before and after

namespace {

// Works in the manner of FNV-1a: each byte is xored in, then the sum is multiplied, modulo 2^64.
// The results are compared only with others from this same function, so they need not agree with
// any outside tool.
uint64_t Hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Folders of the user profile that Wine links to the Unix home directory,
// which the template prefix's copies share: nothing of a scenario goes there.
bool IsLinkedProfileFolder(const std::string& lowerPath) {
  static const char* const kLinked[] = {"\\documents", "\\music", "\\videos", "\\desktop", "\\downloads",
                                        "\\pictures", "\\appdata\\roaming\\microsoft\\windows\\templates"};
  if (lowerPath.compare(0, 9, "c:\\users\\") != 0) return false;
  for (const char* l : kLinked) {
    size_t n = strlen(l);
    if (lowerPath.size() > n && lowerPath.compare(lowerPath.size() - n, n, l) == 0) return true;
  }
  return false;
}

// The programs' own data folder (below Program Files: the journal, the run
// lock) is the setup program's state, made once and kept; a vendor folder
// that holds only it is not an installation's either.
bool IsDataFolder(const std::string& lowerPath) {
  // The path must end with this part, have its first backslash at index 2 and "program files" at
  // index 3. So "c:\program files\tovan\setup" matches, as does the same below "c:\program files
  // (x86)", while "c:\tovan\setup" does not and is recorded as usual.
  const std::string part = "\\tovan\\setup";
  return lowerPath.size() > part.size() && lowerPath.compare(lowerPath.size() - part.size(), part.size(), part) == 0 &&
         lowerPath.find('\\') == 2 && lowerPath.find("program files") == 3;
}
bool HoldsOnlyTheDataFolder(const std::string& path, const std::string& lowerPath) {
  // Adding "\setup" asks whether path is the parent of a data folder, so that other folders are
  // turned away before the disk is read.
  if (!IsDataFolder(lowerPath + "\\setup")) return false;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool only = true;
  do {
    std::string name = Lower(data.cFileName);
    // Any other entry makes the vendor folder count, and the walk then records it along with that
    // entry. A vendor folder that is empty is left out too.
    if (name != "." && name != ".." && name != "setup") only = false;
  } while (only && FindNextFileA(h, &data));
  FindClose(h);
  return only;
}

// Adds one line for each entry below dir. Keys are lower case because Windows compares names
// without regard to case, so a folder recreated with other capitals is still the same entry. A
// folder that cannot be listed adds nothing and raises no error.
void WalkFiles(const std::string& dir, std::map<std::string, std::string>* files) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((WithBackslash(dir) + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    std::string path = WithBackslash(dir) + name, key = Lower(path);
    // The scenarios' own files: setup copies, logs, variants.
    if (key == "c:\\e2e") continue;
    // A folder is recorded by its existence alone. Its time changes whenever something is created
    // or deleted in it, and a correct rollback would then look like a difference.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (IsLinkedProfileFolder(key) || IsDataFolder(key) || HoldsOnlyTheDataFolder(path, key)) continue;
      (*files)[key] = "directory";
      WalkFiles(path, files);
      continue;
    }
    uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    uint64_t time = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
    char text[96];
    snprintf(text, sizeof text, "%llu bytes, time %llu", static_cast<unsigned long long>(size),
             static_cast<unsigned long long>(time));
    std::string description = text;
    // Small files by content too: a file put back must be the old one. A
    // file whose size and time are as when it was last read keeps its hash:
    // most of the prefix never changes, and reading it all again would take
    // most of a snapshot's time.
    static std::map<std::string, std::pair<std::string, std::string>> known;
    // The first string of a cached pair is the size and time, the second the content text. A file
    // above 1 MiB, or one that cannot be read and is not cached, is described by size and time
    // alone.
    auto cached = known.find(key);
    if (cached != known.end() && cached->second.first == description) {
      description += cached->second.second;
    } else if (std::vector<uint8_t> bytes; size <= (1u << 20) && ReadWholeFile(path, &bytes)) {
      snprintf(text, sizeof text, ", content %016llx", static_cast<unsigned long long>(Hash(bytes)));
      // Stored before the content text is appended: the next snapshot compares the cached first
      // string with a description that holds size and time only.
      known[key] = {description, text};
      description += text;
    }
    (*files)[key] = description;
  } while (FindNextFileA(h, &data));
  FindClose(h);
}

// The type is part of the text, so a value rewritten with the same bytes under another type shows
// up as a change.
std::string ValueText(DWORD type, const std::vector<uint8_t>& data) {
  std::string text = "type " + std::to_string(type) + ": ";
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Zeros become bars to keep the ends of the strings visible: a REG_MULTI_SZ of "a" and "b"
    // reads "type 7: a|b||".
    for (uint8_t c : data) text += c ? static_cast<char>(c) : '|';
    return text;
  }
  // A REG_DWORD that is not four bytes long falls through to the hex output, so Get32 never reads
  // past the data.
  if (type == REG_DWORD && data.size() == 4) return text + std::to_string(Get32(data, 0));
  char hex[4];
  for (uint8_t c : data) {
    snprintf(hex, sizeof hex, "%02x", c);
    text += hex;
  }
  return text;
}

// Records a key, its values and its subkeys, all in lower case. The paths in skip are relative to
// root and must be lower case as well. They are checked for subkeys only, so the path that the
// walk starts with is always visited. A key that cannot be opened is left out.
void WalkKey(HKEY root, const std::string& rootName, const std::string& path, const std::set<std::string>& skip,
             std::map<std::string, std::string>* out) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::string name = rootName + (path.empty() ? "" : "\\" + path);
  (*out)[Lower(name)] = "key";
  for (DWORD i = 0;; ++i) {
    char valueName[16384];
    DWORD nameLength = sizeof valueName, type = 0, size = 0;
    // The first call asks only for the size of the data, the second fetches it. Any result other
    // than success or ERROR_MORE_DATA ends the loop, including the regular end of the values.
    LONG r = RegEnumValueA(key, i, valueName, &nameLength, nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) break;
    // The two extra bytes keep the buffer from being empty when a value has no data. The second
    // call is told only the true size.
    std::vector<uint8_t> data(size + 2);
    // The first call has overwritten nameLength with the length of the name, so it must hold the
    // buffer's size again.
    nameLength = sizeof valueName;
    DWORD got = size;
    if (RegEnumValueA(key, i, valueName, &nameLength, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) continue;
    // The bar in the key built below separates key and value name, as in "...\session
    // manager|pendingfilerenameoperations". Callers that skip a single value have to spell it this
    // way.
    data.resize(got);
    (*out)[Lower(name) + "|" + Lower(valueName)] = ValueText(type, data);
  }
  // The names are gathered first and the key closed before going deeper, so the recursion does not
  // keep a handle open for every level.
  std::vector<std::string> subkeys;
  for (DWORD i = 0;; ++i) {
    char sub[1024];
    DWORD length = sizeof sub;
    if (RegEnumKeyExA(key, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(sub);
  }
  RegCloseKey(key);
  for (const std::string& sub : subkeys) {
    std::string child = path.empty() ? sub : path + "\\" + sub;
    if (!skip.count(Lower(child))) WalkKey(root, rootName, child, skip, out);
  }
}

}  // namespace

MachineState TakeSnapshot(const std::vector<std::string>& roots) {
  MachineState state;
  for (const std::string& root : roots) WalkFiles(root, &state.files);
  // The class registrations are many and no installation step writes them.
  // Wine's own settings, and the shell state that its desktop process writes
  // when the first window of a run appears, are no installation's doing.
  WalkKey(HKEY_CURRENT_USER, "HKCU", "",
          {"software\\classes", "software\\wine", "software\\microsoft\\windows\\currentversion\\explorer"},
          &state.registry);
  // Nor the system's telephony, time-zone and cryptography tables, which
  // make up most of the rest.
  WalkKey(HKEY_LOCAL_MACHINE, "HKLM", "Software",
          {"software\\classes", "software\\microsoft\\cryptography",
           "software\\microsoft\\windows\\currentversion\\telephony",
           "software\\microsoft\\windows nt\\currentversion\\time zones"},
          &state.registry);
  // This key lies outside Software and needs a walk of its own. Its PendingFileRenameOperations
  // value shows replacements and deletions put off until the restart.
  WalkKey(HKEY_LOCAL_MACHINE, "HKLM", kSessionManager, {}, &state.registry);
  return state;
}

// Lists what is gone with "-", what has changed with "~" and what is new with "+". An empty skip
// function leaves nothing out; otherwise it gets the lower-case key of a file, registry key or
// value.
std::vector<std::string> Differences(const MachineState& before, const MachineState& after,
                                     const std::function<bool(const std::string&)>& skip) {
  std::vector<std::string> lines;
  auto compare = [&](const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    for (const auto& [key, value] : a) {
      if (skip && skip(key)) continue;
      auto other = b.find(key);
      if (other == b.end())
        lines.push_back("- " + key + " (" + value + ")");
      else if (other->second != value)
        lines.push_back("~ " + key + ": " + value + " -> " + other->second);
    }
    // The first pass has dealt with the keys found in both maps, so this one looks only for those
    // missing from a.
    for (const auto& [key, value] : b) {
      if (skip && skip(key)) continue;
      if (!a.count(key)) lines.push_back("+ " + key + " (" + value + ")");
    }
  };
  compare(before.files, after.files);
  compare(before.registry, after.registry);
  return lines;
}

// Each line starts with a line break, so the result can directly follow a message. With five lines
// and a max of 2, two are shown and then "... and 3 more".
std::string JoinLines(const std::vector<std::string>& lines, size_t max) {
  std::string text;
  for (size_t i = 0; i < lines.size() && i < max; ++i) text += "\n    " + lines[i];
  if (lines.size() > max) text += "\n    ... and " + std::to_string(lines.size() - max) + " more";
  return text;
}

void NoteTiming(const std::string& text) {
  printf("  timing: %s\n", text.c_str());
  std::string file = Env("E2E_TIMINGS");
  if (file.empty()) return;
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  // current_test_info is null when no test is running, and the line then starts without a name.
  std::string line = std::string(t ? t->name() : "") + ": " + text + "\r\n";
  // With FILE_APPEND_DATA and no general write access, each write goes to the end of the file.
  // OPEN_ALWAYS creates the file for the first line.
  HANDLE f = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  CloseHandle(f);
}

// ---------------------------------------------------------------------------
// Start Menu

ShellLink ReadShellLink(const std::string& path) {
  // Returns what could be read. After a failure the link still carries its path, with the other
  // fields as a new ShellLink has them.
  ShellLink link;
  link.path = path;
  // The static makes this run once, at the first link read. COM then stays initialised on that
  // thread, and there is no matching CoUninitialize.
  static bool initialised = SUCCEEDED(CoInitialize(nullptr));
  (void)initialised;
  IShellLinkA* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shell))))
    return link;
  IPersistFile* file = nullptr;
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, link.path.c_str(), -1, wide, MAX_PATH);
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(wide, STGM_READ))) {
    char text[MAX_PATH] = "";
    if (SUCCEEDED(shell->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) link.target = text;
    // The buffer serves all the fields. Emptying it before each call keeps a call that succeeds
    // without writing anything from passing on the text of the field before.
    text[0] = 0;
    if (SUCCEEDED(shell->GetWorkingDirectory(text, MAX_PATH))) link.workingDir = text;
    text[0] = 0;
    if (SUCCEEDED(shell->GetArguments(text, MAX_PATH))) link.arguments = text;
    text[0] = 0;
    if (SUCCEEDED(shell->GetDescription(text, MAX_PATH))) link.description = text;
    text[0] = 0;
    int index = 0;
    if (SUCCEEDED(shell->GetIconLocation(text, MAX_PATH, &index)))
      link.icon = std::string(text) + "," + std::to_string(index);
  }
  // file is still null if the link object did not offer IPersistFile, whereas shell is certain to
  // be set here.
  if (file) file->Release();
  shell->Release();
  return link;
}

std::vector<ShellLink> GroupLinks(const std::string& group, bool allUsers) {
  std::vector<ShellLink> links;
  std::string dir = ProgramsMenuDir(allUsers) + group + "\\";
  for (const std::string& name : ListFiles(dir, "*.lnk")) links.push_back(ReadShellLink(dir + name));
  return links;
}

// ---------------------------------------------------------------------------
// The completed uninstaller

testing::AssertionResult ReadUninstaller(const std::string& path, UninstallerImage* out) {
  // Splits the image into header, directory and an optional trailer. A failure leaves out partly
  // filled, so its fields count only after success.
  if (!ReadWholeFile(path, &out->bytes)) return testing::AssertionFailure() << "cannot read " << path;
  std::string why;
  if (!ParsePayload(out->bytes, &out->header, &why)) return testing::AssertionFailure() << path << ": " << why;
  out->languageId = Get32(out->bytes, out->header.markerAt + 28);
  const size_t end = static_cast<size_t>(out->header.directoryOffset) + out->header.directorySize;
  // This must come before the assign below, whose end iterator would otherwise lie outside the
  // image.
  if (end > out->bytes.size()) return testing::AssertionFailure() << path << ": the directory runs past the end";
  out->directory.assign(out->bytes.begin() + out->header.directoryOffset, out->bytes.begin() + end);
  out->trailer.clear();
  // An image that ends exactly with its directory is accepted: it has no trailer, and the list of
  // texts stays empty.
  out->hasTrailer = end < out->bytes.size();
  if (!out->hasTrailer) return testing::AssertionSuccess();
  // A trailer is the mark "NPUR", a 32-bit count of the bytes that follow it, and zero-terminated
  // texts. The texts "ab" and "c" take 5 bytes, so the count is 5 and the whole trailer 13 bytes.
  // The test for 8 bytes comes first so that the mark and count are read only when they exist.
  if (out->bytes.size() - end < 8 || memcmp(out->bytes.data() + end, "NPUR", 4) != 0 ||
      Get32(out->bytes, end + 4) != out->bytes.size() - end - 8)
    return testing::AssertionFailure() << path << ": the bytes behind the directory are no trailer";
  for (size_t at = end + 8; at < out->bytes.size();) {
    // Two zeros in a row yield an empty text, which is kept. Running into the end without a zero
    // is an error.
    size_t zero = at;
    while (zero < out->bytes.size() && out->bytes[zero]) ++zero;
    if (zero == out->bytes.size()) return testing::AssertionFailure() << path << ": a trailer text is not terminated";
    out->trailer.emplace_back(out->bytes.begin() + at, out->bytes.begin() + zero);
    at = zero + 1;
  }
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Browsers

testing::AssertionResult PlaceBrowser(const std::string& variant, const std::string& dir, const std::string& exeName,
                                      FakeBrowser* out) {
  // A browser here is a copied fixture folder, a Plugins folder that is created if the fixture has
  // none, and an App Paths entry.
  std::string from = Win32BuildDir() + "fixtures\\browsers\\" + variant;
  if (!DirectoryExists(from)) return testing::AssertionFailure() << "no fake browser " << from;
  if (!CopyTree(from, dir)) return testing::AssertionFailure() << "cannot copy " << from << " to " << dir;
  if (!MakeDirectories(dir + "\\Plugins")) return testing::AssertionFailure() << "cannot create " << dir << "\\Plugins";
  out->dir = dir;
  out->exe = dir + "\\" + exeName;
  out->plugins = dir + "\\Plugins\\";
  std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exeName;
  HKEY k;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return testing::AssertionFailure() << "cannot create HKLM\\" << key;
  // The null name addresses the key's default value, where App Paths keeps the full path of the
  // program. The size includes the terminating zero, as REG_SZ data should.
  LONG r = RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(out->exe.c_str()),
                          static_cast<DWORD>(out->exe.size() + 1));
  RegCloseKey(k);
  if (r != ERROR_SUCCESS) return testing::AssertionFailure() << "cannot register " << out->exe;
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The wizard

HWND FindHaltQuestion(DWORD pid) {
  WindowQuery q;
  q.pid = pid;
  q.cls = "#32770";
  q.controlId = 7;
  // The query already asks for control 7. Of those dialogs, the one titled "Install" that also has
  // a control 6 but no control 3 is taken; 6 and 7 are the ids that Windows gives to Yes and No.
  for (HWND w : FindWindows(q))
    if (GetDlgItem(w, 6) && !GetDlgItem(w, 3) && Text(w) == "Install") return w;
  return nullptr;
}

// Returns false instead of failing the test when the button cannot be clicked now. The click is
// posted, so the caller does not wait until the program has handled it.
bool PostClickQuietly(HWND parent, int id) {
  HWND button = GetDlgItem(parent, id);
  if (!button || !IsWindowVisible(button)) return false;
  // IsWindowEnabled looks at one window only: a button inside a disabled frame still reads as
  // enabled. So every parent up to the desktop is asked.
  for (HWND w = button; w && w != GetDesktopWindow(); w = GetAncestor(w, GA_PARENT))
    if (!IsWindowEnabled(w)) return false;
  return PostMessageA(button, BM_CLICK, 0, 0) != 0;
}

namespace {
// The pages that the installation shows, told apart by their controls
// alone, so that telling them apart asks the busy program nothing.
bool IsProgressPage(HWND page) {
  // The browser page has a control 103 as well, its first check box, but its Next button rules it
  // out here.
  return page && GetDlgItem(page, 99) && GetDlgItem(page, 103) && !GetDlgItem(page, kNext);
}
bool IsFinishPage(HWND page) {
  return page && GetDlgItem(page, 101) && GetDlgItem(page, kQuit) && !GetDlgItem(page, kNext) &&
         !GetDlgItem(page, 103);
}
// Only a repeat of the last entry is dropped. Polls that read "10%", "10%", "20%" leave two
// entries, and a text that comes back later is noted again.
void NoteOnce(std::vector<std::string>* list, const std::string& text) {
  if (!text.empty() && (list->empty() || list->back() != text)) list->push_back(text);
}
}  // namespace

void InstallScenario::SetUp() {
  SetupTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
}

void InstallScenario::TearDown() {
  if (!undo_.empty()) {
    std::string script;
    // The latest step is undone first, since it may rest on an earlier one.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) script += *it + "\n";
    // Undone here: the suite's safety net has nothing left to do.
    script += "[ -z \"$E2E_HOST_UNDO\" ] || rm -f \"$E2E_HOST_UNDO\"\n";
    // An EXPECT, not an ASSERT: the base class must be torn down even when the undo script fails.
    EXPECT_TRUE(RunHost(script, workDir_, nullptr, 30000));
    undo_.clear();
  }
  SetupTest::TearDown();
}

void InstallScenario::PlaceBothBrowsers() {
  ASSERT_TRUE(PlaceBrowser("navigator-3.0", "C:\\Browsers\\Navigator\\Program", "netscape.exe", &navigator_));
  ASSERT_TRUE(PlaceBrowser("explorer-4.70", "C:\\Browsers\\Explorer", "iexplore.exe", &explorer_));
}

void InstallScenario::PlaceOldSharedComponent(std::vector<uint8_t>* bytes) {
  std::vector<uint8_t> old;
  ASSERT_TRUE(ReadWholeFile(DemoSource("kdrs32.dll"), &old));
  // The high half 0x00010000 and low half 0 make version 1.0.0.0. Apart from the version the file
  // is the demo's own component, so it looks like an older copy of the same library.
  ASSERT_TRUE(WithFileVersion(&old, 0x00010000, 0));
  ASSERT_TRUE(WriteWholeFile(SystemDir() + "kdrs32.dll", old));
  if (bytes) *bytes = old;
}

void InstallScenario::ToBrowserPage(SetupRun* run, const Choices& choices, HWND* page, const std::string& exe) {
  ASSERT_TRUE(run->Start(exe.empty() ? DemoCopy() : exe, args_));
  DriveToBrowserPage(run, choices, page);
}

// Walks from the welcome page to the browser page and sets the check boxes there. The page pointer
// is written only at the very end, so after a failed assertion the caller must not go on with it.
void InstallScenario::DriveToBrowserPage(SetupRun* run, const Choices& choices, HWND* page) {
  HWND welcome = nullptr, directory = nullptr, browsers = nullptr;
  ASSERT_TRUE(run->WaitPage(kWelcome, &welcome, nullptr, 15000));
  ASSERT_TRUE(Click(welcome, kNext));
  ASSERT_TRUE(run->WaitPage(kDirectory, &directory, welcome));
  if (!choices.installDir.empty()) {
    ASSERT_TRUE(SetText(directory, 101, choices.installDir));
  }
  ASSERT_TRUE(Click(directory, kNext));
  // Answers up to four boxes, and a fifth fails the test instead of looping for ever.
  for (int asked = 0;; ++asked) {
    std::string text;
    // Waits for either a box or the end of the directory page. A timeout also leaves the loop, as
    // no box is found then, and WaitPage below deals with the missing page.
    PollUntil([&] { return FindAnyMessageBox(run->pid(), &text) || !IsWindow(directory); }, kTimeoutMs);
    if (!FindAnyMessageBox(run->pid(), &text)) break;
    ASSERT_LT(asked, 4) << "the directory page keeps asking: " << text;
    // Known questions are told apart by a part of their text. Anything else yields 0, which fails
    // the test with the full text of the box.
    int answer = text.find("does not exist") != std::string::npos         ? IDYES
                 : text.find("not enough disk space") != std::string::npos ? IDIGNORE
                                                                           : 0;
    ASSERT_NE(answer, 0) << "on the directory page: \"" << text << "\"";
    ASSERT_TRUE(AnswerMessageBox(run->pid(), text, answer));
  }
  ASSERT_TRUE(run->WaitPage(kBrowsers, &browsers, directory));
  const std::pair<int, bool> boxes[] = {{103, choices.navigator}, {113, choices.explorer}};
  for (const auto& [id, wanted] : boxes) {
    // A click toggles the box, so one that already has the wanted state must be left alone.
    if (IsChecked(Item(browsers, id)) == wanted) continue;
    ASSERT_TRUE(Click(browsers, id));
    ASSERT_TRUE(PollUntil([&] { return IsChecked(Item(browsers, id)) == wanted; }, kTimeoutMs))
        << "check box " << id << " did not change";
  }
  *page = browsers;
}

void InstallScenario::Install(SetupRun* run, HWND page, InstallOutcome* outcome, const BoxAnswer& answer,
                              const std::function<void()>& onPoll, DWORD timeoutMs) {
  *outcome = InstallOutcome();
  DWORD start = GetTickCount();
  ASSERT_TRUE(Click(page, kNext));
  // The poll below returns true both for a finish page and for trouble. A text in problem marks
  // the second case and becomes the message of the assertion at the end.
  std::string problem, finishText;
  bool ended = PollUntil(
      [&] {
        // First, and among every page of the frame: a short installation's
        // progress page lives for a few polls only.
        if (!outcome->progressShown) {
          WindowQuery pages;
          pages.parent = run->frame();
          pages.cls = "#32770";
          for (HWND p : pages.parent ? FindWindows(pages) : std::vector<HWND>())
            if (IsProgressPage(p)) outcome->progressShown = true;
        }
        std::string text;
        // Boxes come before the checks of the process and the page: while one is open the
        // installation waits, and nothing else would move on.
        if (FindAnyMessageBox(run->pid(), &text)) {
          // The answer function returns the id of the button to press, 0 for a text it does not
          // expect, or a negative number if this code should press nothing and only wait for the
          // box to go. Without such a function, any box fails the installation.
          int button = answer ? answer(text) : 0;
          if (!button) {
            problem = "unexpected message: \"" + text + "\"";
            return true;
          }
          // Noted for each answer given, so a program that asks the same question twice leaves two
          // entries. The tests count on that when they expect exactly one.
          outcome->boxes.push_back(text);
          HWND box = FindAnyMessageBox(run->pid());
          testing::AssertionResult r = button > 0 ? AnswerMessageBox(run->pid(), text, button)
                                                  : WaitGone(box, "the box \"" + text + "\"");
          if (!r) {
            problem = r.message();
            return true;
          }
          return false;
        }
        if (!run->process().Running()) {
          problem = "the program ended without a finish page";
          return true;
        }
        HWND current = run->CurrentPage();
        if (IsFinishPage(current) && current != page) {
          // The unsigned subtraction stays right even if the tick count wraps round to zero during
          // the run.
          outcome->milliseconds = GetTickCount() - start;
          outcome->finish = current;
          std::string finish = ItemText(current, 101);
          // Only the beginning has to match, so the page may say more after the sentence.
          outcome->succeeded = finish.compare(0, strlen(kSuccessText), kSuccessText) == 0;
          outcome->failed = finish.compare(0, strlen(kFailureText), kFailureText) == 0;
          // A page caught while it is still being set up can read empty:
          // look again at the next poll.
          if (!outcome->succeeded && !outcome->failed) {
            finishText = finish;
            return false;
          }
          return true;
        }
        if (IsProgressPage(current)) outcome->progressShown = true;
        // With readProgressTexts_ off, the progress page is still noted as shown, but its file
        // names and percentages are not read.
        if (IsProgressPage(current) && readProgressTexts_) {
          NoteOnce(&outcome->files, ItemText(current, 101));
          NoteOnce(&outcome->percents, ItemText(current, 103));
        }
        // Reached only in polls that found neither a box nor a readable finish page, with the
        // program still running.
        if (onPoll) onPoll();
        return false;
      },
      // An installation of the demo takes about 100 ms: look often enough
      // to see its progress page several times.
      timeoutMs, 2);
  // Time ran out, but a finish page had been seen whose text matched neither sentence. Reporting
  // that text says more than a bare timeout would.
  if (!ended && outcome->finish)
    problem = "a finish page reads \"" + finishText + "\"";
  else
    ASSERT_TRUE(ended) << "no finish page within " << timeoutMs << " ms\n  screenshot: " << FailureScreenshot();
  ASSERT_TRUE(problem.empty()) << problem;
}

// Closes the wizard from its finish page and expects exit code 0, after a failed installation too.
// A run that must end with another code, like the scanner's 1603, has to leave by its own steps.
void InstallScenario::Leave(SetupRun* run, const InstallOutcome& outcome) {
  ASSERT_NE(outcome.finish, nullptr);
  ASSERT_TRUE(Click(outcome.finish, kQuit));
  DWORD code = 1;
  ASSERT_TRUE(run->WaitExit(&code));
  EXPECT_EQ(code, 0u);
  std::vector<std::string> temp = NewTempFiles();
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(temp.empty()) << "left behind in " << TempDir() << ": " << temp.front();
}

// For installations that must succeed without asking anything: Install gets no answer function, so
// any message box fails the test. A caller with no interest in the outcome may pass null.
void InstallScenario::InstallThrough(const Choices& choices, InstallOutcome* outcome, const std::string& exe) {
  InstallOutcome local;
  if (!outcome) outcome = &local;
  SetupRun run;
  HWND page = nullptr;
  ToBrowserPage(&run, choices, &page, exe);
  if (HasFatalFailure()) return;
  Install(&run, page, outcome);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(outcome->succeeded) << "the failure page is shown";
  Leave(&run, *outcome);
}

std::string InstallScenario::DemoEntries(const std::map<std::string, std::string>& sources) const {
  std::string text;
  for (const PayloadRecord& r : layout_.records) {
    // The keys of sources must be entry names in lower case. Their values go into the manifest
    // unchanged, so they have to be Unix paths already, while the default path is converted here.
    auto replaced = sources.find(Lower(r.name));
    std::string source = replaced != sources.end() ? replaced->second : UnixPath(DemoSource(r.name));
    char flags[16];
    snprintf(flags, sizeof flags, "0x%04x", r.flags);
    text += "entry " + r.name + "\n  source " + source + "\n  flags " + flags + "\n";
  }
  return text;
}

// Writes a manifest and has the host's setuppack build a setup program from it. It returns a
// value, so it cannot use ASSERT: failures are added to the test and an empty path is returned,
// which the caller must check.
std::string InstallScenario::BuildVariant(const std::string& name, const std::string& manifest, int level,
                                          const std::string& stub) {
  std::string setuppack = Env("E2E_SETUPPACK");
  if (setuppack.empty()) {
    ADD_FAILURE() << "E2E_SETUPPACK (the host's setuppack) is not set: scripts/e2e.sh sets it";
    return "";
  }
  char version[64];
  // Each 32-bit half holds two parts of the version: 0x00010002 prints as "1.2".
  snprintf(version, sizeof version, "%u.%u.%u.%u", layout_.versionMS >> 16, layout_.versionMS & 0xFFFF,
           layout_.versionLS >> 16, layout_.versionLS & 0xFFFF);
  std::string text = "stub " + UnixPath(stub.empty() ? Win32BuildDir() + "shell\\setup.exe" : stub) + "\nversion " + version +
                     "\nlanguage 0x0409\npadding 200\n\n" + manifest;
  std::string manifestPath = workDir_ + name + ".manifest", out = workDir_ + name + ".exe";
  if (!WriteWholeFile(manifestPath, std::vector<uint8_t>(text.begin(), text.end()))) {
    ADD_FAILURE() << "cannot write " << manifestPath;
    return "";
  }
  std::string log;
  // The host tool gets the output under its Unix path, while out names the same file by the
  // Windows path that the caller needs.
  testing::AssertionResult built =
      RunHost(ShellQuote(setuppack) + " build " + ShellQuote(UnixPath(manifestPath)) + " -o " +
                  ShellQuote(UnixPath(workDir_) + "/" + name + ".exe") + " --level " + std::to_string(level),
              workDir_, &log);
  if (!built) {
    ADD_FAILURE() << built.message();
    return "";
  }
  return out;
}

void InstallScenario::ExpectSameMachine(const MachineState& before, const MachineState& after,
                                        const std::string& when, const std::function<bool(const std::string&)>& skip) {
  std::vector<std::string> diff = Differences(before, after, skip);
  EXPECT_TRUE(diff.empty()) << when << ", the machine differs from before in " << diff.size()
                            << " places:" << JoinLines(diff);
}

void InstallScenario::ExpectNoLeftovers(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    // The first pattern finds names such as "bak1.tmp", the second names such as "kdrs32.~ll",
    // where a replacement waits for its rename. Subfolders are searched as well.
    for (const char* pattern : {"bak*.tmp", "*.~*"}) {
      std::vector<std::string> found = FindFilesBelow(dir, pattern);
      EXPECT_TRUE(found.empty()) << "left in " << dir << ": " << JoinLines(found);
    }
  }
}

// Mounts a tmpfs of the given size on the host and links it as a drive in Wine's dosdevices
// folder. Returns the root, "X:\" for 'x', or an empty string after adding a failure.
std::string InstallScenario::MountSmallDrive(char letter, int kilobytes) {
  std::string prefix = Env("WINEPREFIX");
  if (prefix.empty()) {
    ADD_FAILURE() << "WINEPREFIX is not set";
    return "";
  }
  char lower = static_cast<char>(tolower(letter));
  std::string mount = prefix + "-drive-" + lower, link = prefix + "/dosdevices/" + lower + ":";
  // The link goes first, so that the drive is gone before its file system. If the mount is still
  // busy, "umount -l" detaches it now and finishes once the last user is done.
  std::string undo = "rm -f " + ShellQuote(link) + "; umount " + ShellQuote(mount) + " 2>/dev/null || umount -l " +
                     ShellQuote(mount) + "; rmdir " + ShellQuote(mount);
  // Recorded before the script runs: if it fails halfway, TearDown still removes what was made.
  undo_.push_back(undo);
  // The undo goes to the suite's list first, so that a scenario killed
  // before its TearDown leaves no mount behind.
  std::string script = "[ -z \"$E2E_HOST_UNDO\" ] || printf '%s\\n' " + ShellQuote(undo) +
                       " >>\"$E2E_HOST_UNDO\"\nmkdir -p " + ShellQuote(mount) + " && mount -t tmpfs -o size=" +
                       std::to_string(kilobytes) + "k tmpfs " + ShellQuote(mount) + " && ln -sfn " + ShellQuote(mount) +
                       " " + ShellQuote(link);
  testing::AssertionResult r = RunHost(script, workDir_);
  if (!r) {
    ADD_FAILURE() << r.message();
    return "";
  }
  return std::string(1, static_cast<char>(toupper(letter))) + ":\\";
}

// ---------------------------------------------------------------------------

const PayloadRecord* Record(const PayloadLayout& layout, const std::string& name) { return layout.Find(name); }
bool IsPlugin(const PayloadRecord& r) { return _stricmp(r.name.c_str(), "npkdr32.dll") == 0; }
// Bit 0x0001 must be clear and at least one of 0x0002 and 0x0004 set: flags of 0x0004 qualify,
// 0x0005 do not.
bool IsShared(const PayloadRecord& r) { return !(r.flags & 0x0001) && (r.flags & 0x0006); }
// Only the low three bits count, so an entry with flags 0x2000 is still a program file. One with
// 0x0001 set is neither shared nor program.
bool IsProgram(const PayloadRecord& r) { return (r.flags & 0x0007) == 0; }

}  // namespace e2e
