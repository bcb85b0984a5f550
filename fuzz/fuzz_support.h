// Shared by the fuzz targets: the product's process-wide state set up once,
// message boxes answered silently, and memory-backed file handles (the
// product's streams read and write through handles, and a memfd is a handle
// without a disk behind it).
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/setup_state.h"
#include "host/faults.h"

namespace fuzz {

// Read and write prompts would print every time; a fuzz input that reaches
// one is answered with Cancel, as a user who gives up would.
inline int AnswerCancel(HWND, const char*, const char*, UINT type) {
  switch (type & 0x0F) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

inline void InitProduct() {
  ResetSetupState();
  if (!CreatePathBuffers()) abort();
  hostfaults::SetMessageBoxResponder(AnswerCancel);
}

// A reusable anonymous file.
class MemoryFile {
 public:
  MemoryFile() {
    fd_ = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd_ < 0) {
      perror("memfd_create");
      abort();
    }
  }
  ~MemoryFile() { close(fd_); }
  int fd() const { return fd_; }
  // Replaces the contents and rewinds.
  void Reset(const uint8_t* data, size_t n) {
    if (ftruncate(fd_, 0) != 0) abort();
    size_t done = 0;
    while (done < n) {
      ssize_t w = pwrite(fd_, data + done, n - done, (off_t)done);
      if (w <= 0) abort();
      done += (size_t)w;
    }
    lseek(fd_, 0, SEEK_SET);
  }
  std::vector<uint8_t> Contents() const {
    off_t size = lseek(fd_, 0, SEEK_END);
    std::vector<uint8_t> data((size_t)size);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t r = pread(fd_, data.data() + done, data.size() - done, (off_t)done);
      if (r <= 0) abort();
      done += (size_t)r;
    }
    return data;
  }

 private:
  int fd_;
};

}  // namespace fuzz
