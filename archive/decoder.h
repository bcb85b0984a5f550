// Decoder of the packed streams: Deflate with its own 4-bit block header
// (7 stored, 5 fixed, 6 dynamic; bit 3 last block), stored blocks without
// NLEN and the code-length order 18, 17, 16, 0, 1, ..., 15.
#pragma once
#include "common/platform.h"

struct BufferedFile;

// 0 success; 1 invalid data; 2 invalid block type or over-subscribed code set;
// 3 out of memory; -1 when a read or the output stream was cancelled by the user.
int DecodePackedStream(BufferedFile* input, BufferedFile* output);
