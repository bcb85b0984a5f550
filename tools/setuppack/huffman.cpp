#include "huffman.h"

#include <algorithm>
#include <numeric>

namespace setuppack {

CodeSetShape ClassifyCodeSet(const uint8_t* lengths, size_t n) {
  unsigned count[MAX_CODE_LENGTH + 2] = {};
  unsigned longest = 0, used = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned l = lengths[i];
    if (l == 0) continue;
    if (l > MAX_CODE_LENGTH) return CodeSetShape::OverSubscribed;  // cannot be built at all
    ++count[l];
    ++used;
    if (l > longest) longest = l;
  }
  if (used == 0) return CodeSetShape::Empty;
  // Code space left at each length, counted in codes of that length.
  int64_t left = 1;
  for (unsigned l = 1; l <= longest; ++l) {
    left = left * 2 - count[l];
    if (left < 0) return CodeSetShape::OverSubscribed;
  }
  if (left == 0) return CodeSetShape::Complete;
  return longest == 1 ? CodeSetShape::SingleShort : CodeSetShape::Incomplete;
}

const char* CodeSetShapeName(CodeSetShape shape) {
  switch (shape) {
    case CodeSetShape::Complete: return "complete";
    case CodeSetShape::SingleShort: return "a single code of length 1";
    case CodeSetShape::Empty: return "empty";
    case CodeSetShape::Incomplete: return "incomplete";
    case CodeSetShape::OverSubscribed: return "over-subscribed";
  }
  return "?";
}

std::vector<uint16_t> CanonicalCodes(const uint8_t* lengths, size_t n) {
  unsigned count[MAX_CODE_LENGTH + 1] = {};
  for (size_t i = 0; i < n; ++i)
    if (lengths[i]) ++count[lengths[i]];
  // RFC 1951 3.2.2: the first code of each length follows the codes of the
  // length below it.
  uint32_t next[MAX_CODE_LENGTH + 2] = {};
  uint32_t code = 0;
  for (unsigned l = 1; l <= MAX_CODE_LENGTH; ++l) {
    code = (code + (l > 1 ? count[l - 1] : 0)) << 1;
    next[l] = code;
  }
  std::vector<uint16_t> codes(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (lengths[i]) codes[i] = (uint16_t)next[lengths[i]]++;
  return codes;
}

bool HuffmanDecoder::Build(const uint8_t* lengths, size_t n) {
  std::fill(std::begin(count_), std::end(count_), 0);
  for (size_t i = 0; i < n; ++i) {
    if (lengths[i] > MAX_CODE_LENGTH) return false;
    ++count_[lengths[i]];
  }
  count_[0] = 0;
  int64_t left = 1;
  for (unsigned l = 1; l <= MAX_CODE_LENGTH; ++l) {
    left = left * 2 - count_[l];
    if (left < 0) return false;
  }
  uint16_t offsets[MAX_CODE_LENGTH + 2] = {};
  for (unsigned l = 1; l <= MAX_CODE_LENGTH; ++l) offsets[l + 1] = (uint16_t)(offsets[l] + count_[l]);
  symbols_.assign(offsets[MAX_CODE_LENGTH + 1], 0);
  for (size_t i = 0; i < n; ++i)
    if (lengths[i]) symbols_[offsets[lengths[i]]++] = (uint16_t)i;
  return true;
}

int HuffmanDecoder::Decode(BitReader& in) const {
  // Canonical codes of one length are consecutive numbers: walk the lengths,
  // keeping the first code and the first symbol index of each.
  int code = 0, first = 0, index = 0;
  for (unsigned l = 1; l <= MAX_CODE_LENGTH; ++l) {
    code |= (int)in.Bit();
    int count = count_[l];
    if (code - first < count) return symbols_[(size_t)(index + code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
    // No longer codes exist: the bits read so far lead nowhere.
    if (index == (int)symbols_.size()) return -1;
  }
  return -1;
}

namespace {

struct MergeItem {
  uint64_t weight;
  int leaf;         // symbol, or -1 for a package
  int childA, childB;  // indices into the previous level for a package
};

void CountLeaves(const std::vector<std::vector<MergeItem>>& levels, int level, int index,
                 std::vector<uint8_t>& lengths) {
  const MergeItem& item = levels[(size_t)level][(size_t)index];
  if (item.leaf >= 0) {
    ++lengths[(size_t)item.leaf];
    return;
  }
  CountLeaves(levels, level - 1, item.childA, lengths);
  CountLeaves(levels, level - 1, item.childB, lengths);
}

}  // namespace

std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& frequencies, unsigned maxLength) {
  std::vector<uint8_t> lengths(frequencies.size(), 0);
  std::vector<MergeItem> leaves;
  for (size_t i = 0; i < frequencies.size(); ++i)
    if (frequencies[i]) leaves.push_back({frequencies[i], (int)i, -1, -1});
  if (leaves.empty()) return lengths;
  if (leaves.size() == 1) {
    lengths[(size_t)leaves[0].leaf] = 1;
    return lengths;
  }
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const MergeItem& a, const MergeItem& b) { return a.weight < b.weight; });
  // Package-merge: level 0 holds the leaves; each further level merges the
  // leaves with the pairs of the level before. The first 2n - 2 items of the
  // last level give each leaf its length as the number of times it occurs.
  std::vector<std::vector<MergeItem>> levels;
  levels.push_back(leaves);
  for (unsigned level = 1; level < maxLength; ++level) {
    const std::vector<MergeItem>& previous = levels.back();
    std::vector<MergeItem> packages;
    for (size_t i = 0; i + 1 < previous.size(); i += 2)
      packages.push_back({previous[i].weight + previous[i + 1].weight, -1, (int)i, (int)i + 1});
    std::vector<MergeItem> merged;
    merged.reserve(leaves.size() + packages.size());
    size_t a = 0, b = 0;
    while (a < leaves.size() || b < packages.size()) {
      if (b == packages.size() || (a < leaves.size() && leaves[a].weight <= packages[b].weight))
        merged.push_back(leaves[a++]);
      else
        merged.push_back(packages[b++]);
    }
    levels.push_back(std::move(merged));
  }
  size_t take = 2 * leaves.size() - 2;
  int last = (int)levels.size() - 1;
  for (size_t i = 0; i < take; ++i) CountLeaves(levels, last, (int)i, lengths);
  return lengths;
}

}  // namespace setuppack
