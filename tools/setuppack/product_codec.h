// The product's own decoder (DecodePackedStream over BufferedFile streams) as
// the tool uses it: every stream that the packer writes and every entry that
// verify and extract read goes through exactly the code that setup.exe runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace setuppack {

// Sets up the product's process-wide state (path buffers, caption) that its
// archive code reads when it reports a read or write failure. The decoding
// calls below do it themselves when it has not been done.
void InitProductState();
// The paths that those reports name: the packed input and the file written.
void SetProductPaths(const std::string& inputPath, const std::string& outputPath);

struct DecodeReport {
  int result = 0;             // DecodePackedStream's result
  bool flushFailed = false;   // the output stream's final write failed
  uint64_t inputLeft = 0;     // bytes of the budget that the decoder never took
};

// Decodes from the open handle input, which stands at the stream's first byte,
// reading at most budget bytes, into the open handle output.
DecodeReport DecodeBetweenHandles(int input, uint32_t budget, int output);

// Opens path with the product's file calls, positions it at offset and
// decodes at most budget bytes into output. Throws ToolError(EXIT_NO_INPUT)
// when the file cannot be opened or positioned.
DecodeReport DecodeFileRange(const std::string& path, uint32_t offset, uint32_t budget, int output);

// The same over memory-backed handles.
DecodeReport DecodeInMemory(const uint8_t* packed, size_t size, std::vector<uint8_t>* output);

// An anonymous read-write file handle that lives in memory (or in an unlinked
// temporary file where memory-backed files are not available).
class ScratchHandle {
 public:
  ScratchHandle();
  ~ScratchHandle();
  ScratchHandle(const ScratchHandle&) = delete;
  ScratchHandle& operator=(const ScratchHandle&) = delete;
  int fd() const { return fd_; }
  void Write(const uint8_t* data, size_t n);  // then rewinds to the start
  std::vector<uint8_t> ReadAll() const;
  uint64_t Size() const;

 private:
  int fd_;
};

// Text for a decoder result, for messages.
std::string DecodeResultText(int result);

}  // namespace setuppack
