// Whole-file reads and outputs that appear under their name only once they are
// complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setuppack {

// The file's bytes; ToolError(EXIT_NO_INPUT) naming the file when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Written under a temporary name in the target's directory (so that the
// final rename cannot cross file systems) and renamed over the target by
// Commit(). Destroyed without Commit(), it removes the temporary file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, size_t n);
  void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
  int fd() const { return fd_; }
  const std::string& temporaryPath() const { return temporary_; }
  void Commit();

 private:
  std::string path_, temporary_;
  int fd_ = -1;
};

// Creates the directory and those above it that are missing.
void MakeDirectories(const std::string& path);

// "dir/name" relative paths resolved against a base directory.
std::string DirectoryOf(const std::string& path);  // "." for a bare name
std::string JoinPath(const std::string& base, const std::string& relative);

}  // namespace setuppack
