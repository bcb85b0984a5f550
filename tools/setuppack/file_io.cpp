/*
 * Reads regular files whole and writes outputs through a temporary file that is renamed at the
 * end. An OutputFile is constructed, written to any number of times and then committed once; fd_
 * tells the destructor whether there is still something to discard. Failures surface as ToolError
 * with the path in the text.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_error.h"

namespace setuppack {

namespace {
// Call it before any further system call, since close() or unlink() may overwrite errno.
std::string Reason() { return strerror(errno); }
}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError(EXIT_NO_INPUT, path + ": cannot open: " + Reason());
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw ToolError(EXIT_NO_INPUT, path + ": not a regular file");
  }
  std::vector<uint8_t> data;
  // The size is only a hint for the allocation; the loop reads until end of file, so a file that
  // changes size meanwhile is still read to its end.
  data.reserve((size_t)st.st_size);
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = Reason();
      close(fd);
      throw ToolError(EXIT_NO_INPUT, path + ": read error: " + why);
    }
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  close(fd);
  return data;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& base, const std::string& relative) {
  if (relative.empty() || relative[0] == '/' || base.empty() || base == ".") return relative;
  return base.back() == '/' ? base + relative : base + "/" + relative;
}

// The explicit throws all come before the temporary file exists, which matters because a
// constructor that throws gets no destructor call. For "out/a.exe" the pattern is
// "out/.a.exe.tmp-XXXXXX".
OutputFile::OutputFile(const std::string& path) : path_(path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) throw ToolError(EXIT_CANT_CREATE, path + ": not a file name");
  struct stat st;
  // The rename at the end would fail only after all the work.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw ToolError(EXIT_CANT_CREATE, path + ": is a directory");
  std::string pattern = dir + "." + base + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw ToolError(EXIT_CANT_CREATE, path + ": cannot create: " + Reason());
  temporary_ = name.data();
  // mkstemp makes the file private; the output should get the usual mode.
  mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 yields mode
  // 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temporary_.c_str());
  }
}

void OutputFile::Write(const void* data, size_t n) {
  const char* p = (const char*)data;
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as an error too; retrying it could loop forever.
    if (w <= 0) throw ToolError(EXIT_IO, path_ + ": write error: " + (w < 0 ? Reason() : "nothing written"));
    p += w;
    n -= (size_t)w;
  }
}

void OutputFile::Commit() {
  // EINVAL means that the descriptor does not support syncing, which is no loss of data. After a
  // real failure fd_ is still set, so the destructor removes the temporary file.
  if (fsync(fd_) != 0 && errno != EINVAL) throw ToolError(EXIT_IO, path_ + ": write error: " + Reason());
  int fd = fd_;
  // From here on the destructor does nothing, so each failure below has to unlink the temporary
  // file itself.
  fd_ = -1;
  if (close(fd) != 0) {
    std::string why = Reason();
    unlink(temporary_.c_str());
    throw ToolError(EXIT_IO, path_ + ": write error: " + why);
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    std::string why = Reason();
    unlink(temporary_.c_str());
    throw ToolError(EXIT_IO, path_ + ": cannot rename " + temporary_ + " to it: " + why);
  }
}

void MakeDirectories(const std::string& path) {
  if (path.empty()) return;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw ToolError(EXIT_CANT_CREATE, path + ": exists and is not a directory");
  }
  std::string parent = DirectoryOf(path);
  if (parent != path && parent != "." && parent != "/") MakeDirectories(parent);
  // EEXIST is tolerated because the directory may have appeared since the stat. It also happens
  // for "a/b/", whose parent "a/b" the recursion has just created.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    throw ToolError(EXIT_CANT_CREATE, path + ": cannot create directory: " + Reason());
}

}  // namespace setuppack
