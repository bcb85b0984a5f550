// Shared helpers for the unit tests, in both builds: scripted message boxes,
// temporary directories and whole-file helpers.
#pragma once
#include <string>
#include <vector>
#include "common/platform.h"

struct RecordedBox {
  HWND owner;
  std::string text;
  std::string caption;  // "<none>" when the caption argument was null
  UINT type;
};

// Every message box is recorded; answers are taken from the script in order.
// When the script runs out, a box is answered with 0 and the test fails.
class MessageScript {
 public:
  explicit MessageScript(std::vector<int> answers = {});
  ~MessageScript();
  const std::vector<RecordedBox>& boxes() const;
};

// A fresh empty directory, removed with its contents at destruction. path()
// ends with the product's separator (a backslash on Win32, a slash on the host
// where the host layer maps backslashes anyway).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Prevents creating files in (or replacing) path; undone by AllowWrites.
// Returns false when the platform cannot do it (the caller skips).
bool DenyWrites(const std::string& path);
void AllowWrites(const std::string& path);

// The path separator the product uses on this build.
#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif
