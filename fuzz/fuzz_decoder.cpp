// DecodePackedStream on arbitrary bytes, three ways per input:
//  1. fed from memory: the input stream holds the whole input (budget 0, so it
//     never reads), the way the fast loop sees a large buffer;
//  2. fed from a file through a stream of 4 to 64 bytes, so that buffer ends
//     fall everywhere, in the middle of codes and of the fast loop's reserve;
//  3. as 2, with one of the decoder's allocations failing.
// The result and every byte of output must not depend on how the input was
// buffered; a failed allocation must give result 3; nothing may leak.
// A few bytes of input can code megabytes of output; the output file fails
// its third write (with 64 KB written, the window has wrapped more than
// twice) and the prompt is answered with Cancel, so such inputs stay fast
// and the stopped-by-the-user road is taken as well.
#include <cstring>

#include "archive/buffered_file.h"
#include "archive/decoder.h"
#include "fuzz_support.h"

namespace {

const int kFailingWrite = 3;

struct Outcome {
  int result;
  bool closeFailed;  // the final flush met the failing write
  std::vector<uint8_t> output;
};

fuzz::MemoryFile* gInput;
fuzz::MemoryFile* gOutput;

Outcome DecodeWith(BufferedFile* input) {
  gOutput->Reset(nullptr, 0);
  BufferedFile* output = OpenBufferedFile(gOutput->fd(), 32768, 0, TRUE);
  if (!output) abort();
  Outcome o;
  o.result = DecodePackedStream(input, output);
  o.closeFailed = CloseBufferedFile(output) != 0;
  o.output = gOutput->Contents();
  return o;
}

Outcome FromMemory(const uint8_t* data, size_t size) {
  BufferedFile* input = OpenBufferedFile(HFILE_ERROR, 4, 0, FALSE);
  if (!input) abort();
  input->Buffer = input->Cursor = const_cast<BYTE*>(data);
  input->Count = (DWORD)size;
  Outcome o = DecodeWith(input);
  CloseBufferedFile(input);
  return o;
}

WORD SmallCapacity(const uint8_t* data, size_t size) {
  unsigned h = (unsigned)size * 2654435761u;
  if (size) h ^= data[size / 2] * 40503u;
  return (WORD)(4 + h % 61);
}

Outcome FromFile(const uint8_t* data, size_t size, WORD capacity) {
  gInput->Reset(data, size);
  BufferedFile* input = OpenBufferedFile(gInput->fd(), capacity, 0xFFFFFFFF, FALSE);
  if (!input) abort();
  Outcome o = DecodeWith(input);
  CloseBufferedFile(input);
  return o;
}

void Fail(const char* what, const Outcome& a, const Outcome& b) {
  fprintf(stderr, "fuzz_decoder: %s: results %d and %d, outputs of %zu and %zu bytes\n", what, a.result, b.result,
          a.output.size(), b.output.size());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitProduct();
  gInput = new fuzz::MemoryFile;
  gOutput = new fuzz::MemoryFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostfaults::Reset();
  hostfaults::FailWrite(kFailingWrite);
  const int globalBlocks = hostfaults::LiveGlobalBlocks(), localBlocks = hostfaults::LiveLocalBlocks();

  Outcome memory = FromMemory(data, size);
  if (memory.result < -1 || memory.result > 3) Fail("result out of range", memory, memory);
  if (memory.result == -1 && hostfaults::WriteCalls() < kFailingWrite) Fail("stopped without a cancel", memory, memory);
  if (hostfaults::LiveGlobalBlocks() != globalBlocks || hostfaults::LiveLocalBlocks() != localBlocks) {
    fprintf(stderr, "fuzz_decoder: blocks leaked: %d global, %d local\n", hostfaults::LiveGlobalBlocks() - globalBlocks,
            hostfaults::LiveLocalBlocks() - localBlocks);
    abort();
  }

  WORD capacity = SmallCapacity(data, size);
  hostfaults::Reset();
  hostfaults::FailWrite(kFailingWrite);
  Outcome file = FromFile(data, size, capacity);
  if (file.result != memory.result) Fail("the result depends on the input buffering", memory, file);
  if (file.closeFailed != memory.closeFailed) Fail("the final flush depends on the input buffering", memory, file);
  if (file.output != memory.output) Fail("the output depends on the input buffering", memory, file);

  // Allocations of this run: the two streams (record and buffer each) come
  // first, then the decoder's window and tables. Fail one of the decoder's.
  hostfaults::Reset();
  gInput->Reset(data, size);
  BufferedFile* input = OpenBufferedFile(gInput->fd(), capacity, 0xFFFFFFFF, FALSE);
  gOutput->Reset(nullptr, 0);
  BufferedFile* output = OpenBufferedFile(gOutput->fd(), 32768, 0, TRUE);
  if (!input || !output) abort();
  int failAt = hostfaults::AllocCalls() + 1 + (int)(size % 5);
  hostfaults::FailAlloc(failAt);
  hostfaults::FailWrite(kFailingWrite);
  int result = DecodePackedStream(input, output);
  bool hit = hostfaults::AllocCalls() >= failAt;
  hostfaults::Reset();
  CloseBufferedFile(output);
  CloseBufferedFile(input);
  // The decoder allocates its window (with room for its tables) first and a
  // table block of its own only for an oversized code set, so the failing
  // allocation is often the write-error prompt's: where the clean decode met
  // the cancelled write, stopping there is the right answer too.
  bool promptMayHaveFailed = result == -1 && file.result == -1;
  if (hit && result != 3 && !promptMayHaveFailed) {
    fprintf(stderr, "fuzz_decoder: allocation %d failed, result %d instead of 3\n", failAt, result);
    abort();
  }
  if (!hit && result != memory.result) {
    fprintf(stderr, "fuzz_decoder: result %d without the failing allocation, %d before\n", result, memory.result);
    abort();
  }
  if (hostfaults::LiveGlobalBlocks() != globalBlocks || hostfaults::LiveLocalBlocks() != localBlocks) {
    fprintf(stderr, "fuzz_decoder: blocks leaked after a failed allocation: %d global, %d local\n",
            hostfaults::LiveGlobalBlocks() - globalBlocks, hostfaults::LiveLocalBlocks() - localBlocks);
    abort();
  }
  return 0;
}
