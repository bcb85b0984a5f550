// Bulk for the demo modules: a read-only table generated at compile time,
// whose size gives each module a plausible, distinct file size. Its bytes
// follow a skewed distribution with repeats, so that it packs to roughly half
// its size, as machine code and resource data do; uniform noise would not
// pack at all and a constant fill would pack to nothing, and either would
// make progress and size figures unrepresentative.
#pragma once

#include <stddef.h>

namespace kdr {

template <size_t N>
struct Filler {
  unsigned char bytes[N ? N : 1];
};

template <size_t N>
constexpr Filler<N> MakeFiller(unsigned seed) {
  Filler<N> f{};
  unsigned s = seed * 2654435761u + 1u;
  unsigned char alphabet[64] = {};
  for (unsigned i = 0; i < 64; ++i) {
    s = s * 1103515245u + 12345u;
    alphabet[i] = static_cast<unsigned char>(i == 0 ? 0 : (s >> 16));
  }
  size_t i = 0;
  while (i < N) {
    s = s * 1103515245u + 12345u;
    unsigned r = s >> 8;
    if ((r & 15) == 0 && i >= 64) {
      // Repeat an earlier run, as instruction sequences and records do.
      size_t len = 4 + ((r >> 4) & 15);
      size_t back = 1 + ((r >> 8) % (i < 4096 ? i : 4096));
      for (size_t k = 0; k < len && i < N; ++k, ++i) f.bytes[i] = f.bytes[i - back];
      continue;
    }
    unsigned u = (r >> 4) & 0xFFFF;
    f.bytes[i++] = alphabet[(u * u) >> 26];
  }
  return f;
}

}  // namespace kdr
