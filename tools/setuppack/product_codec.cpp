/*
 * Runs the product's decoder between two file handles and reports how it ended. DecodeFileRange
 * supplies a positioned file and DecodeInMemory a pair of scratch handles; both hand over to
 * DecodeBetweenHandles, which wraps the handles in buffered streams. The product's State is shared
 * by the whole process, and a null State.ErrorPath is taken to mean that it still has to be set
 * up.
 */
#include "product_codec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/buffered_file.h"
#include "progress.h"
#include "archive/decoder.h"
#include "common/setup_state.h"
#include "tool_error.h"

namespace setuppack {

namespace {
// The product's extraction uses 32 KB buffers in both directions; so do we,
// so that the decoder meets the same buffer boundaries as in setup.exe.
const WORD kStreamCapacity = 32768;
}  // namespace

void InitProductState() {
  FreePathBuffers();
  ResetSetupState();
  if (!CreatePathBuffers()) throw ToolError(EXIT_INTERNAL, "out of memory");
  lstrcpynA(State.AppCaption, "setuppack", (int)sizeof State.AppCaption);
}

// Paths that do not fit in PATH_SIZE, terminator included, are cut short. ErrorPath and ModulePath
// both receive the input path.
void SetProductPaths(const std::string& inputPath, const std::string& outputPath) {
  if (!State.ErrorPath) InitProductState();
  lstrcpynA(State.ErrorPath, inputPath.c_str(), PATH_SIZE);
  lstrcpynA(State.ModulePath, inputPath.c_str(), PATH_SIZE);
  lstrcpynA(State.TargetPath, outputPath.c_str(), PATH_SIZE);
}

DecodeReport DecodeBetweenHandles(int input, uint32_t budget, int output) {
  // The streams' failure prompts read these; a library user (a benchmark)
  // need not have set them up.
  if (!State.ErrorPath) InitProductState();
  DecodeReport report;
  BufferedFile* in = OpenBufferedFile((HFILE)input, kStreamCapacity, budget, FALSE);
  BufferedFile* out = in ? OpenBufferedFile((HFILE)output, kStreamCapacity, 0, TRUE) : nullptr;
  if (!in || !out) {
    CloseBufferedFile(in);
    throw ToolError(EXIT_INTERNAL, "out of memory for the decoder's streams");
  }
  report.result = DecodePackedStream(in, out);
  // Adds the bytes still buffered to the part of the budget not yet read: 10 buffered and 90
  // unread give 100. A budget of 0xFFFFFFFF counts as no limit, so just the buffered bytes remain.
  // This has to be taken before the stream is closed.
  report.inputLeft = (uint64_t)in->Count + (budget == 0xFFFFFFFF ? 0 : in->Budget);
  // Closing performs the last write, so the output is complete only after this, and a failure here
  // can occur even when the decoder returned 0.
  report.flushFailed = CloseBufferedFile(out) != 0;
  CloseBufferedFile(in);
  return report;
}

DecodeReport DecodeFileRange(const std::string& path, uint32_t offset, uint32_t budget, int output) {
  HFILE input = _lopen(path.c_str(), OF_READ);
  if (input == HFILE_ERROR) throw ToolError(EXIT_NO_INPUT, path + ": cannot open");
  if (_llseek(input, (LONG)offset, FILE_BEGIN) != (LONG)offset) {
    _lclose(input);
    throw ToolError(EXIT_NO_INPUT, path + ": cannot seek to offset " + std::to_string(offset));
  }
  DecodeReport report;
  // DecodeBetweenHandles can throw, and the input handle opened here must be closed on that path
  // too. The output handle stays with the caller.
  try {
    report = DecodeBetweenHandles(input, budget, output);
  } catch (...) {
    _lclose(input);
    throw;
  }
  _lclose(input);
  return report;
}

// The output is copied whatever the result, so after a failed decode it holds the bytes written up
// to then. The watch is declared after out and so lets go of the descriptor before out closes it.
DecodeReport DecodeInMemory(const uint8_t* packed, size_t size, std::vector<uint8_t>* output) {
  ScratchHandle in, out;
  in.Write(packed, size);
  ProgressWatch watch(out.fd());
  DecodeReport report = DecodeBetweenHandles(in.fd(), (uint32_t)size, out.fd());
  if (output) *output = out.ReadAll();
  return report;
}

ScratchHandle::ScratchHandle() {
#ifdef MFD_CLOEXEC
  fd_ = memfd_create("setuppack", MFD_CLOEXEC);
  // A failure at run time falls through to the temporary file as well.
  if (fd_ >= 0) return;
#endif
  const char* dir = getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/setuppack-XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw ToolError(EXIT_CANT_CREATE, std::string("cannot create a scratch file: ") + strerror(errno));
  // The name goes at once, but the file lives until the descriptor is closed, so nothing is left
  // behind even after a crash.
  unlink(name.data());
}

ScratchHandle::~ScratchHandle() { close(fd_); }

void ScratchHandle::Write(const uint8_t* data, size_t n) {
  size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes at done; an interrupted call is
  // simply repeated.
  while (done < n) {
    ssize_t w = write(fd_, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw ToolError(EXIT_IO, std::string("cannot write a scratch file: ") + strerror(errno));
    done += (size_t)w;
  }
  lseek(fd_, 0, SEEK_SET);
}

uint64_t ScratchHandle::Size() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? (uint64_t)st.st_size : 0;
}

std::vector<uint8_t> ScratchHandle::ReadAll() const {
  std::vector<uint8_t> data((size_t)Size());
  size_t done = 0;
  while (done < data.size()) {
    // pread leaves the handle's position alone, so the contents can be fetched from the start
    // although decoding left it elsewhere.
    ssize_t r = pread(fd_, data.data() + done, data.size() - done, (off_t)done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw ToolError(EXIT_IO, std::string("cannot read a scratch file: ") + strerror(errno));
    done += (size_t)r;
  }
  return data;
}

std::string DecodeResultText(int result) {
  switch (result) {
    case 0: return "decoded";
    case 1: return "invalid data (decoder result 1)";
    case 2: return "invalid block type or over-subscribed code set (decoder result 2)";
    case 3: return "out of memory (decoder result 3)";
    case -1: return "stopped: a read or write was cancelled (decoder result -1)";
  }
  return "decoder result " + std::to_string(result);
}

}  // namespace setuppack
