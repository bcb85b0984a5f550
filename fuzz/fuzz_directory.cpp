// The archive directory check and walk on arbitrary blocks. The input is the
// EntryCount (2 bytes, little-endian) followed by the directory block. When
// CheckArchiveDirectory accepts the block, every walker's road is taken:
// EntryCount records stepped with NextRecord, every field of each read
// through the accessors. The block is an exact-size heap copy, so
// AddressSanitizer reports any read outside it; a record whose fields pass
// its RecordLength is reported here.
#include <cstring>
#include <vector>

#include "archive/directory.h"
#include "fuzz_support.h"

namespace {
volatile DWORD gSink;  // keeps the reads from being optimised away
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitProduct();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  WORD count = (WORD)(data[0] | data[1] << 8);
  // A block of its own, so that the end of the allocation is the end of the block.
  std::vector<BYTE> block(data + 2, data + size);
  const DWORD blockSize = (DWORD)block.size();
  const BYTE* base = block.data();
  if (!CheckArchiveDirectory(base, blockSize, count)) return 0;

  const BYTE* r = base;
  for (WORD i = 0; i < count; ++i) {
    DWORD at = (DWORD)(r - base);
    WORD length = RecordLength(r);
    DWORD n = (DWORD)strlen(RecordName(r));
    if (at + length > blockSize || 6 + n >= length || length < RecordSizeFor(RecordFlags(r), n) ||
        !IsSafeRecordName(RecordName(r), n)) {
      fprintf(stderr, "fuzz_directory: record %u at %u passed the check but is unsound\n", i, at);
      abort();
    }
    // The last field, the reserved word at v + 10, must end inside the record.
    if (RecordTailOffset(r) + 12 > length) {
      fprintf(stderr, "fuzz_directory: record %u at %u: fields run past RecordLength %u\n", i, at, length);
      abort();
    }
    DWORD sum = RecordFlags(r) + RecordSizeKB(r) + RecordFileVersionMS(r) + RecordFileVersionLS(r) +
                RecordDataOffset(r) + RecordPackedSize(r) + RecordHasVersion(r);
    sum += r[7 + n];  // the reserved byte
    sum += ReadU16(r + RecordTailOffset(r)) + ReadU16(r + RecordTailOffset(r) + 10);
    gSink = sum;
    r = NextRecord(r);
  }
  return 0;
}
