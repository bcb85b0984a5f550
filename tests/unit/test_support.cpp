/*
 * Feeds scripted answers to message boxes, and gives tests throwaway directories, write-protected
 * paths and whole-file reads and writes, with one variant for Win32 and one for the host. The
 * script lives in file-level state: constructing a MessageScript resets it and installs
 * ScriptedBox, and destroying it checks for leftover answers and uninstalls it, so two scripts
 * alive at once would share one queue. On the host, the file helpers turn backslashes into slashes
 * before they touch the disk.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <map>

#ifdef _WIN32
#include "common/test_seams.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#include "host/faults.h"
#endif

namespace {
std::vector<int> g_answers;
size_t g_next = 0;
std::vector<RecordedBox> g_boxes;

int ScriptedBox(HWND owner, const char* text, const char* caption, UINT type) {
  // Recording comes before the search for an answer, so an unexpected box still shows up in
  // boxes().
  g_boxes.push_back({owner, text ? text : "", caption ? caption : "<none>", type});
  if (g_next >= g_answers.size()) {
    ADD_FAILURE() << "unexpected message box: " << (text ? text : "");
    return 0;
  }
  return g_answers[g_next++];
}

void InstallResponder(bool on) {
#ifdef _WIN32
  g_messageBoxSeam = on ? ScriptedBox : nullptr;
#else
  hostfaults::SetMessageBoxResponder(on ? ScriptedBox : nullptr);
#endif
}
}  // namespace

MessageScript::MessageScript(std::vector<int> answers) {
  g_answers = std::move(answers);
  g_next = 0;
  // The destructor leaves the recordings in place; clearing them here keeps one script's boxes out
  // of the next.
  g_boxes.clear();
  InstallResponder(true);
}

MessageScript::~MessageScript() {
  // Leftover answers mean that fewer boxes appeared than expected: three answers and two boxes
  // report 1.
  if (g_next < g_answers.size())
    ADD_FAILURE() << (g_answers.size() - g_next) << " scripted answer(s) not used";
  InstallResponder(false);
}

const std::vector<RecordedBox>& MessageScript::boxes() const { return g_boxes; }

#ifdef _WIN32
namespace {
std::map<std::string, HANDLE> g_locks;

// dir must end with a backslash: names are appended to it directly, and its last character is cut
// off before the directory itself is removed.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      // Following these two would recurse into the same directory or its parent; continue still
      // evaluates the loop condition, so the search moves on.
      if (name == "." || name == "..") continue;
      std::string full = dir + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full + "\\");
      else {
        // DeleteFileA refuses read-only files, so the attributes are reset first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  std::string d = dir.substr(0, dir.size() - 1);
  RemoveDirectoryA(d.c_str());
}
}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH], name[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  GetTempFileNameA(base, "ut", 0, name);
  // GetTempFileNameA has created a file to reserve the name, and it must go before a directory can
  // take that name.
  DeleteFileA(name);
  CreateDirectoryA(name, nullptr);
  path_ = std::string(name) + "\\";
}

TempDir::~TempDir() {
  // Windows does not remove a process's current directory, so step out of it first.
  SetCurrentDirectoryA("C:\\");
  RemoveTree(path_);
}

bool DenyWrites(const std::string& path) {
  // Holding the file open without sharing makes every create of it fail, as
  // for a file that another program has in use.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The handle stays open until AllowWrites is called with the same spelling of path.
  g_locks[path] = h;
  return true;
}

void AllowWrites(const std::string& path) {
  auto it = g_locks.find(path);
  if (it == g_locks.end()) return;
  CloseHandle(it->second);
  g_locks.erase(it);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
#else
TempDir::TempDir() {
  // Below TMPDIR, so that runs side by side keep their files apart.
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/setup-unit-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
  char* made = mkdtemp(&tmpl[0]);
  if (!made) std::abort();
  path_ = std::string(made) + "/";
}

TempDir::~TempDir() {
  if (chdir("/") != 0) {}
  // rm cannot delete files that DenyWrites made immutable, so the flag is cleared first; the
  // semicolon lets rm run even if chattr fails.
  std::string cmd = "chattr -R -i '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (system(cmd.c_str()) != 0) {}
}

static std::string HostForm(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool DenyWrites(const std::string& path) {
  std::string cmd = "chattr +i '" + HostForm(path) + "' 2>/dev/null";
  return system(cmd.c_str()) == 0;
}

void AllowWrites(const std::string& path) {
  std::string cmd = "chattr -i '" + HostForm(path) + "' 2>/dev/null";
  if (system(cmd.c_str()) != 0) {}
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(HostForm(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(HostForm(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
#ifdef _WIN32
  FILE* f = fopen(path.c_str(), "wb");
#else
  FILE* f = fopen(HostForm(path).c_str(), "wb");
#endif
  if (!f) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs before ok is tested, so the file is closed after a short write too, and a failed
  // final flush counts as failure.
  return fclose(f) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
#ifdef _WIN32
  FILE* f = fopen(path.c_str(), "rb");
#else
  FILE* f = fopen(HostForm(path).c_str(), "rb");
#endif
  if (!f) return false;
  bytes->clear();
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  fclose(f);
  return true;
}
