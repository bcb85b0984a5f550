// DecodePackedStream against the reference decoder (fuzz/reference: the
// plain table-per-sub-table decoder that the fast one replaced), on arbitrary
// bytes: the same result, the same output, the same bytes taken from the
// input file and the same reads, through an input buffer of 4 to 64 bytes
// (the plain loop, buffer ends everywhere), one of 32 KB (the fast loop over
// a file that goes on after the stream), and from memory. The output file
// fails its third write with Cancel, as in fuzz_decoder.
#include <cstring>

#include "archive/buffered_file.h"
#include "archive/decoder.h"
#include "fuzz_support.h"
#include "reference/reference_decoder.h"

namespace {

const int kFailingWrite = 3;

struct Outcome {
  int result;
  bool closeFailed;
  long taken;  // bytes of the input file handed to the decoder
  int reads;
  std::vector<uint8_t> output;
};

fuzz::MemoryFile* gInput;
fuzz::MemoryFile* gOutput;

Outcome Run(bool reference, const uint8_t* data, size_t size, WORD capacity, bool memory) {
  hostfaults::Reset();
  hostfaults::FailWrite(kFailingWrite);
  gOutput->Reset(nullptr, 0);
  BufferedFile* output = OpenBufferedFile(gOutput->fd(), 32768, 0, TRUE);
  BufferedFile* input;
  if (memory) {
    input = OpenBufferedFile(HFILE_ERROR, 4, 0, FALSE);
    if (!input) abort();
    input->Buffer = input->Cursor = const_cast<BYTE*>(data);
    input->Count = (DWORD)size;
  } else {
    gInput->Reset(data, size);
    input = OpenBufferedFile(gInput->fd(), capacity, 0xFFFFFFFF, FALSE);
  }
  if (!input || !output) abort();
  Outcome o;
  o.result = reference ? ReferenceDecodePackedStream(input, output) : DecodePackedStream(input, output);
  o.reads = hostfaults::ReadCalls();
  o.taken = memory ? (long)(size - input->Count) : _llseek(gInput->fd(), 0, FILE_CURRENT) - (long)input->Count;
  o.closeFailed = CloseBufferedFile(output) != 0;
  if (memory) input->Buffer = nullptr;
  CloseBufferedFile(input);
  o.output = gOutput->Contents();
  hostfaults::Reset();
  return o;
}

void Compare(const char* how, const Outcome& ref, const Outcome& ours) {
  const char* what = nullptr;
  if (ref.result != ours.result) what = "result";
  else if (ref.closeFailed != ours.closeFailed) what = "final flush";
  else if (ref.output != ours.output) what = "output";
  // Where a failed or stopped decode left the input is of no consequence.
  else if (ref.result == 0 && ref.taken != ours.taken) what = "bytes taken";
  else if (ref.reads != ours.reads) what = "reads";
  if (!what) return;
  fprintf(stderr,
          "fuzz_decoder_reference: %s differs (%s): results %d / %d, outputs %zu / %zu bytes, taken %ld / %ld, "
          "reads %d / %d\n",
          what, how, ref.result, ours.result, ref.output.size(), ours.output.size(), ref.taken, ours.taken, ref.reads,
          ours.reads);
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
  // The buffer's BufferBlock is freed by CloseBufferedFile; memory input
  // replaces the buffer pointer only.
  unsigned h = (unsigned)size * 2654435761u;
  if (size) h ^= data[size / 2] * 40503u;
  WORD small = (WORD)(4 + h % 61);
  // Whatever follows the stream in the file: bytes the decoder may look at
  // but must not need.
  std::vector<uint8_t> file(data, data + size);
  file.insert(file.end(), 200, (uint8_t)(h >> 8));

  Compare("small buffer", Run(true, data, size, small, false), Run(false, data, size, small, false));
  Compare("small buffer, more data behind", Run(true, file.data(), file.size(), small, false),
          Run(false, file.data(), file.size(), small, false));
  Compare("32 KB buffer, more data behind", Run(true, file.data(), file.size(), 32768, false),
          Run(false, file.data(), file.size(), 32768, false));
  Compare("memory", Run(true, data, size, 0, true), Run(false, data, size, 0, true));
  return 0;
}
