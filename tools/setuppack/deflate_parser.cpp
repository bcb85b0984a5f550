/*
 * Walks a raw Deflate stream bit by bit and records for each block where its parts lie and what
 * they decode to. ParseRawDeflate loops over the blocks, has ReadDynamicHeader fetch the code
 * lengths of a dynamic block, and hands the matching pair of decoders to ReadCodedData. One
 * BitReader runs through all three, so each step must consume exactly its own bits before the next
 * one starts. The output size also runs on from block to block; no output bytes are produced,
 * because the size alone is enough to check match distances.
 */
#include "deflate_parser.h"

#include "bit_stream.h"
#include "deflate_tables.h"
#include "huffman.h"

namespace setuppack {

namespace {

// The message quotes startBit, so the caller sets it before any step that can fail. Blocks are
// counted from 0.
[[noreturn]] void Fail(const RawBlock& block, size_t index, const std::string& what) {
  throw DeflateFormatError("raw Deflate block " + std::to_string(index) + " (at bit " +
                           std::to_string(block.startBit) + "): " + what);
}

// outputSize arrives as the total of all earlier blocks, since a match may reach back past the
// start of its own block.
void ReadCodedData(BitReader& in, RawBlock& block, size_t index, const HuffmanDecoder& litLen,
                   const HuffmanDecoder& distance, size_t& outputSize) {
  block.dataStartBit = in.position();
  for (;;) {
    int symbol = litLen.Decode(in);
    if (symbol < 0) Fail(block, index, "a literal/length code that no symbol owns");
    if (symbol < 256) {
      block.tokens.push_back({0, (uint16_t)symbol});
      ++outputSize;
      continue;
    }
    if (symbol == END_OF_BLOCK) break;
    // The fixed code also assigns codes to 286 and 287, which stand for no length and would index
    // past the 29 table entries.
    if (symbol > 285) Fail(block, index, "literal/length symbol " + std::to_string(symbol));
    unsigned l = (unsigned)symbol - 257;
    // The length's extra bits precede the distance code in the stream, so these reads cannot be
    // reordered. Symbol 269 gives l = 12, base 19 and 2 extra bits; an extra value of 1 makes
    // length 20.
    unsigned length = kLengthBase[l] + in.Bits(kLengthExtra[l]);
    int d = distance.Decode(in);
    if (d < 0) Fail(block, index, "a distance code that no symbol owns");
    if (d > 29) Fail(block, index, "distance symbol " + std::to_string(d));
    unsigned dist = kDistanceBase[d] + in.Bits(kDistanceExtra[d]);
    // A distance equal to outputSize is still valid: it reaches the very first byte.
    if (dist > outputSize) Fail(block, index, "a match before the start of the data");
    block.tokens.push_back({(uint16_t)length, (uint16_t)dist});
    block.hasMatch = true;
    outputSize += length;
  }
  block.dataEndBit = in.position();
}

void ReadDynamicHeader(BitReader& in, RawBlock& block, size_t index) {
  block.litLenCount = in.Bits(5) + 257;
  block.distanceCount = in.Bits(5) + 1;
  unsigned codeLengthCount = in.Bits(4) + 4;
  if (block.litLenCount > 286) Fail(block, index, "more than 286 literal/length codes");
  for (unsigned i = 0; i < codeLengthCount; ++i) block.codeLengthLengths[kDeflateCodeLengthOrder[i]] = (uint8_t)in.Bits(3);
  HuffmanDecoder codeLengths;
  if (!codeLengths.Build(block.codeLengthLengths, 19)) Fail(block, index, "over-subscribed code-length code");
  block.sequenceStartBit = in.position();
  // Both alphabets' lengths form one sequence, so a repeat may run on from the literal/length part
  // into the distance part.
  unsigned total = block.litLenCount + block.distanceCount;
  block.lengths.assign(total, 0);
  unsigned at = 0;
  while (at < total) {
    int symbol = codeLengths.Decode(in);
    if (symbol < 0) Fail(block, index, "a code-length code that no symbol owns");
    unsigned repeat = 0;
    uint8_t value = 0;
    if (symbol < 16) {
      block.lengths[at++] = (uint8_t)symbol;
      continue;
    }
    if (symbol == 16) {
      if (at == 0) Fail(block, index, "a repeat of the previous length before any length");
      value = block.lengths[at - 1];
      repeat = 3 + in.Bits(2);
    } else if (symbol == 17) {
      // Symbols 17 and 18 leave value at 0: they stand for 3 to 10 and 11 to 138 unused symbols.
      repeat = 3 + in.Bits(3);
    } else {
      repeat = 11 + in.Bits(7);
    }
    if (at + repeat > total) Fail(block, index, "a code-length repeat past the last length");
    for (unsigned i = 0; i < repeat; ++i) block.lengths[at++] = value;
  }
  block.sequenceEndBit = in.position();
  // The index is in range because litLenCount is at least 257. Without this code ReadCodedData
  // could never meet its normal exit.
  if (block.lengths[END_OF_BLOCK] == 0) Fail(block, index, "no code for the end of the block");
}

}  // namespace

std::vector<RawBlock> ParseRawDeflate(const uint8_t* data, size_t size) {
  std::vector<RawBlock> blocks;
  BitReader in(data, size);
  size_t outputSize = 0;
  uint8_t fixedLitLen[LITLEN_SYMBOLS], fixedDistance[DISTANCE_SYMBOLS];
  FixedLitLenLengths(fixedLitLen);
  FixedDistanceLengths(fixedDistance);
  HuffmanDecoder fixedLitLenDecoder, fixedDistanceDecoder;
  fixedLitLenDecoder.Build(fixedLitLen, LITLEN_SYMBOLS);
  fixedDistanceDecoder.Build(fixedDistance, DISTANCE_SYMBOLS);

  bool last = false;
  while (!last) {
    RawBlock block;
    size_t index = blocks.size();
    block.startBit = in.position();
    block.outputStart = outputSize;
    try {
      last = in.Bit() != 0;
      block.last = last;
      unsigned type = in.Bits(2);
      if (type == 0) {
        block.type = RawBlock::STORED;
        in.AlignToByte();
        unsigned len = in.Bits(16), nlen = in.Bits(16);
        if ((len ^ 0xFFFF) != nlen) Fail(block, index, "stored block LEN and NLEN disagree");
        block.storedLength = (uint16_t)len;
        // Taken after LEN and NLEN have been read, so it points at the first stored byte.
        block.storedOffset = in.bytePosition();
        in.SkipBytes(len);
        outputSize += len;
      } else if (type == 1) {
        block.type = RawBlock::FIXED;
        ReadCodedData(in, block, index, fixedLitLenDecoder, fixedDistanceDecoder, outputSize);
      } else if (type == 2) {
        block.type = RawBlock::DYNAMIC;
        ReadDynamicHeader(in, block, index);
        HuffmanDecoder litLen, distance;
        if (!litLen.Build(block.lengths.data(), block.litLenCount))
          Fail(block, index, "over-subscribed literal/length code");
        // The distance lengths start right behind the literal/length ones in the shared vector.
        if (!distance.Build(block.lengths.data() + block.litLenCount, block.distanceCount))
          Fail(block, index, "over-subscribed distance code");
        ReadCodedData(in, block, index, litLen, distance, outputSize);
      } else {
        Fail(block, index, "block type 3");
      }
    } catch (const BitStreamEnd&) {
      Fail(block, index, "the data ends inside the block");
    }
    block.endBit = in.position();
    block.outputLength = outputSize - block.outputStart;
    blocks.push_back(std::move(block));
  }
  // The last block may end inside a byte; its unused bits are skipped so that only whole surplus
  // bytes count as trailing data.
  in.AlignToByte();
  if (in.bytePosition() != size)
    throw DeflateFormatError(std::to_string(size - in.bytePosition()) + " bytes follow the last raw Deflate block");
  return blocks;
}

}  // namespace setuppack
