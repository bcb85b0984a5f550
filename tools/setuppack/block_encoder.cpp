/*
 * Turns one block's literals and matches into packed bits. EncodePackedBlock counts symbol
 * frequencies, has PlanDynamic choose code sets and lay out their header, prices the dynamic,
 * fixed and stored forms in bits, and then writes the cheapest. The cost functions mirror the
 * writers bit for bit: a change to PutStoredBlocks needs the same change in StoredCost, and one to
 * PutTokens the same in DataCost, or the choice rests on wrong sizes.
 */
#include "block_encoder.h"

#include <algorithm>

#include "deflate_tables.h"
#include "huffman.h"

namespace setuppack {

// The type fills the low three bits and the flag is bit 3, so a final stored block sends 7 | 8 =
// 15.
void PutPackedHeader(BitWriter& out, unsigned type, bool last) { out.Put(type | (last ? PACKED_LAST_BLOCK : 0), 4); }

void PutStoredBlocks(BitWriter& out, const uint8_t* bytes, size_t n, bool last) {
  size_t at = 0;
  // The body runs once even for n = 0, which is what writes the empty block. 70,000 bytes become
  // chunks of 65,535 and 4,465, and the flag can go on the second alone, where at + chunk reaches
  // n.
  do {
    size_t chunk = std::min<size_t>(n - at, MAX_STORED_LENGTH);
    PutPackedHeader(out, PACKED_STORED, last && at + chunk == n);
    out.AlignToByte();
    out.Put((uint32_t)chunk, 16);  // LEN only: the packed format has no NLEN
    out.PutBytes(bytes + at, chunk);
    at += chunk;
  } while (at < n);
}

namespace {

// Bits that PutStoredBlocks would write starting at bit position `at`.
uint64_t StoredCost(uint64_t at, size_t n) {
  // The padding depends on where the block starts, so the real position is needed. For 10 bytes
  // from bit 5: 9 after the header, 16 after alignment, 112 after LEN and data, which makes 107
  // bits.
  uint64_t start = at;
  size_t done = 0;
  do {
    size_t chunk = std::min<size_t>(n - done, MAX_STORED_LENGTH);
    at += 4;
    at = (at + 7) & ~uint64_t(7);
    at += 16 + 8 * (uint64_t)chunk;
    done += chunk;
  } while (done < n);
  return at - start;
}

// A set with a single used symbol would be the "single code of length 1"
// shape, and an unused set would be empty: both are legal in places, but a
// second code of length 1 costs at most a bit or two per block and keeps every
// set complete, which is the one shape that every decoder takes.
void CompleteSmallSet(std::vector<uint8_t>& lengths) {
  unsigned used = 0;
  for (uint8_t l : lengths) used += l != 0;
  if (used >= 2) return;
  // Fills up from the lowest unused symbols: an empty distance set gets symbols 0 and 1, and a set
  // with only symbol 256 gets symbol 0 as well.
  for (size_t i = 0; i < lengths.size() && used < 2; ++i) {
    if (lengths[i] == 0) {
      lengths[i] = 1;
      ++used;
    }
  }
  // Whatever length the lone symbol came with, two codes of length 1 fill the code space exactly
  // (1/2 + 1/2).
  for (uint8_t& l : lengths)
    if (l) l = 1;
}

struct CodeLengthOp {
  uint8_t symbol;  // 0..18
  uint8_t extra;   // repeat count minus the symbol's base
};

// Run-length codes for the concatenated code lengths: 16 repeats the length
// before it (3..6), 17 and 18 runs of zeros (3..10, 11..138).
std::vector<CodeLengthOp> RunLengthCode(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthOp> ops;
  size_t i = 0;
  while (i < lengths.size()) {
    uint8_t v = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == v) ++run;
    size_t left = run;
    if (v == 0) {
      // 140 zeros give one 18 for 138 of them; the two left are too few for a 17 and go out as
      // plain zeros below.
      while (left >= 11) {
        size_t r = std::min<size_t>(left, 138);
        ops.push_back({18, (uint8_t)(r - 11)});
        left -= r;
      }
      if (left >= 3) {
        ops.push_back({17, (uint8_t)(left - 3)});
        left = 0;
      }
    } else {
      // The first length of a run is sent plain because 16 needs one before it to repeat. Eight 5s
      // become a plain 5, a 16 for six more, and a last plain 5.
      ops.push_back({v, 0});
      --left;
      while (left >= 3) {
        size_t r = std::min<size_t>(left, 6);
        ops.push_back({16, (uint8_t)(r - 3)});
        left -= r;
      }
    }
    for (; left > 0; --left) ops.push_back({v, 0});
    i += run;
  }
  return ops;
}

// Indexed by symbol - 16; the widths hold the extras 0..3, 0..7 and 0..127 of the three repeat
// symbols.
const unsigned kRepeatExtraBits[3] = {2, 3, 7};

// All that a dynamic header needs, worked out before any bit is written so that its cost can be
// compared first.
struct DynamicPlan {
  std::vector<uint8_t> litLen, distance;  // litLenCount and distanceCount lengths
  uint8_t codeLengths[CODE_LENGTH_SYMBOLS] = {};
  std::vector<CodeLengthOp> ops;
  unsigned codeLengthCount = 4;  // how many of the packed order are sent
  uint64_t headerBits = 0;
};

DynamicPlan PlanDynamic(const std::vector<uint32_t>& litLenFreq, const std::vector<uint32_t>& distanceFreq) {
  DynamicPlan plan;
  std::vector<uint8_t> ll = LimitedCodeLengths(litLenFreq, MAX_CODE_LENGTH);
  std::vector<uint8_t> d = LimitedCodeLengths(distanceFreq, MAX_CODE_LENGTH);
  CompleteSmallSet(ll);
  CompleteSmallSet(d);
  // The header sends these counts less 257 and less 1, so they cannot go lower, even if no
  // distance is used.
  size_t nl = 257, nd = 1;
  for (size_t i = 0; i < ll.size(); ++i)
    if (ll[i]) nl = std::max(nl, i + 1);
  for (size_t i = 0; i < d.size(); ++i)
    if (d[i]) nd = std::max(nd, i + 1);
  plan.litLen.assign(ll.begin(), ll.begin() + (long)nl);
  plan.distance.assign(d.begin(), d.begin() + (long)nd);

  std::vector<uint8_t> all(plan.litLen);
  all.insert(all.end(), plan.distance.begin(), plan.distance.end());
  plan.ops = RunLengthCode(all);
  std::vector<uint32_t> clFreq(CODE_LENGTH_SYMBOLS, 0);
  for (const CodeLengthOp& op : plan.ops) ++clFreq[op.symbol];
  // Each of these lengths is sent in 3 bits, hence the limit of 7.
  std::vector<uint8_t> cl = LimitedCodeLengths(clFreq, 7);
  CompleteSmallSet(cl);
  std::copy(cl.begin(), cl.end(), plan.codeLengths);
  plan.codeLengthCount = 4;
  // Unused lengths at the tail of the packed order are not sent. The count stays at 4 or more
  // because the header holds it less 4.
  for (unsigned i = 0; i < CODE_LENGTH_SYMBOLS; ++i)
    if (plan.codeLengths[kPackedCodeLengthOrder[i]]) plan.codeLengthCount = std::max(plan.codeLengthCount, i + 1);

  plan.headerBits = 4 + 5 + 5 + 4 + 3 * (uint64_t)plan.codeLengthCount;
  for (const CodeLengthOp& op : plan.ops)
    plan.headerBits += plan.codeLengths[op.symbol] + (op.symbol >= 16 ? kRepeatExtraBits[op.symbol - 16] : 0);
  return plan;
}

uint64_t DataCost(const std::vector<uint32_t>& litLenFreq, const std::vector<uint32_t>& distanceFreq,
                  const uint8_t* litLen, size_t nl, const uint8_t* distance, size_t nd) {
  uint64_t bits = 0;
  for (size_t s = 0; s < litLenFreq.size(); ++s) {
    if (!litLenFreq[s]) continue;
    // Code bits plus extra bits, for each use of the symbol. Symbols above 256 are match lengths
    // and index the extra-bit table from 257.
    bits += (uint64_t)litLenFreq[s] * ((s < nl ? litLen[s] : 0) + (s > 256 ? kLengthExtra[s - 257] : 0));
  }
  for (size_t s = 0; s < distanceFreq.size(); ++s)
    if (distanceFreq[s]) bits += (uint64_t)distanceFreq[s] * ((s < nd ? distance[s] : 0) + kDistanceExtra[s]);
  return bits;
}

void PutTokens(BitWriter& out, const std::vector<Token>& tokens, const uint8_t* litLen, size_t nl,
               const uint8_t* distance, size_t nd) {
  std::vector<uint16_t> llCodes = CanonicalCodes(litLen, nl), dCodes = CanonicalCodes(distance, nd);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      out.PutCode(llCodes[t.value], litLen[t.value]);
      continue;
    }
    unsigned ls = LengthSymbol(t.length);
    out.PutCode(llCodes[ls], litLen[ls]);
    // Codes go out through PutCode, extra bits through Put, lowest bit first. Length 14 falls
    // under symbol 266, whose base is 13, so its one extra bit is 1.
    out.Put(t.length - kLengthBase[ls - 257], kLengthExtra[ls - 257]);
    unsigned ds = DistanceSymbol(t.value);
    out.PutCode(dCodes[ds], distance[ds]);
    out.Put(t.value - kDistanceBase[ds], kDistanceExtra[ds]);
  }
  out.PutCode(llCodes[END_OF_BLOCK], litLen[END_OF_BLOCK]);
}

}  // namespace

unsigned EncodePackedBlock(BitWriter& out, const std::vector<Token>& tokens, const uint8_t* output, size_t n,
                           bool last) {
  std::vector<uint32_t> litLenFreq(MAX_LITLEN_CODES, 0), distanceFreq(MAX_DISTANCE_CODES, 0);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      ++litLenFreq[t.value];
    } else {
      ++litLenFreq[LengthSymbol(t.length)];
      ++distanceFreq[DistanceSymbol(t.value)];
    }
  }
  // No token stands for the end of the block, yet PutTokens writes it once, so it must have a code
  // and be priced.
  litLenFreq[END_OF_BLOCK] = 1;

  DynamicPlan plan = PlanDynamic(litLenFreq, distanceFreq);
  uint64_t dynamicBits = plan.headerBits + DataCost(litLenFreq, distanceFreq, plan.litLen.data(), plan.litLen.size(),
                                                    plan.distance.data(), plan.distance.size());
  uint8_t fixedLitLen[LITLEN_SYMBOLS], fixedDistance[DISTANCE_SYMBOLS];
  FixedLitLenLengths(fixedLitLen);
  FixedDistanceLengths(fixedDistance);
  uint64_t fixedBits = 4 + DataCost(litLenFreq, distanceFreq, fixedLitLen, LITLEN_SYMBOLS, fixedDistance, DISTANCE_SYMBOLS);
  uint64_t storedBits = StoredCost(out.bitCount(), n);

  // A tie goes to the simpler form: stored first, then fixed. Since stored blocks copy output and
  // the others write tokens, both must describe the same data.
  if (storedBits <= dynamicBits && storedBits <= fixedBits) {
    PutStoredBlocks(out, output, n, last);
    return PACKED_STORED;
  }
  if (fixedBits <= dynamicBits) {
    PutPackedHeader(out, PACKED_FIXED, last);
    PutTokens(out, tokens, fixedLitLen, LITLEN_SYMBOLS, fixedDistance, DISTANCE_SYMBOLS);
    return PACKED_FIXED;
  }
  PutPackedHeader(out, PACKED_DYNAMIC, last);
  out.Put((uint32_t)plan.litLen.size() - 257, 5);
  out.Put((uint32_t)plan.distance.size() - 1, 5);
  out.Put(plan.codeLengthCount - 4, 4);
  for (unsigned i = 0; i < plan.codeLengthCount; ++i) out.Put(plan.codeLengths[kPackedCodeLengthOrder[i]], 3);
  std::vector<uint16_t> clCodes = CanonicalCodes(plan.codeLengths, CODE_LENGTH_SYMBOLS);
  for (const CodeLengthOp& op : plan.ops) {
    out.PutCode(clCodes[op.symbol], plan.codeLengths[op.symbol]);
    if (op.symbol >= 16) out.Put(op.extra, kRepeatExtraBits[op.symbol - 16]);
  }
  PutTokens(out, tokens, plan.litLen.data(), plan.litLen.size(), plan.distance.data(), plan.distance.size());
  return PACKED_DYNAMIC;
}

}  // namespace setuppack
