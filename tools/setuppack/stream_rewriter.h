// Turns a raw Deflate stream into a packed stream. Block by block: a stored
// block loses NLEN, a fixed block gets the new header and keeps its coded
// data, a dynamic block gets the new header, its code-length code lengths
// re-sent in the packed order and everything after them copied bit for bit.
// A block that the product's decoder would reject is encoded anew.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace setuppack {

struct RewriteStats {
  size_t storedBlocks = 0, fixedBlocks = 0, dynamicBlocks = 0;  // copied
  size_t reencodedBlocks = 0;
  // Shapes of the copied dynamic blocks, and why blocks were encoded anew.
  std::map<std::string, size_t> shapes;
  std::map<std::string, size_t> reencodeReasons;
};

// original is the data that the raw stream decodes to: its bytes are needed
// when a block is re-encoded as stored. Throws DeflateFormatError when the
// raw stream is malformed or does not produce originalSize bytes.
std::vector<uint8_t> RewriteDeflateAsPacked(const uint8_t* raw, size_t rawSize, const uint8_t* original,
                                            size_t originalSize, RewriteStats* stats = nullptr);

}  // namespace setuppack
