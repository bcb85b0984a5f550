// What the decoder benchmarks share: the set of prepared streams, the
// decoders under test run over them, and the timing rule (median of
// repetitions). Builds for the host and, without libdeflate, for Win32.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// One corpus file as the pack step left it in the stream directory:
// NAME.packed (ours), NAME.deflate (libdeflate level 12, raw Deflate).
struct StreamSet {
  std::string name;
  uint64_t originalSize = 0;
  uint32_t crc = 0;  // zlib's CRC-32 of the original bytes
  uint64_t packedSize = 0, deflate12Size = 0, zlib9Size = 0;
  unsigned reencodedBlocks = 0, copiedBlocks = 0;
  std::string packedPath, deflatePath;
  std::vector<uint8_t> packed, deflate;  // loaded by LoadStreams
};

// Reads DIR/streams.txt and the streams it names. Empty (with a message on
// standard error) when the directory is incomplete.
std::vector<StreamSet> LoadStreams(const std::string& dir);
// Writes DIR/streams.txt for the sets.
bool SaveStreamIndex(const std::string& dir, const std::vector<StreamSet>& sets);

std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok);
bool WriteFileBytes(const std::string& path, const uint8_t* data, size_t n);
uint32_t Crc32(const uint8_t* data, size_t n);

// A decoder under test: decodes one stream set once and returns false on any
// failure. Where the output goes is the decoder's business (see the .cpp).
struct Decoder {
  std::string label;
  std::function<bool(const StreamSet&)> run;
  // Untimed, after each timed run: removes what the run left behind.
  std::function<void()> after;
  // One extra run that checks the output against the original's CRC.
  std::function<bool(const StreamSet&, std::string* why)> verify;
};

// The decoders this build has, in table order. scratchDir takes the output
// files of the file-to-file decode.
std::vector<Decoder> AvailableDecoders(const std::string& scratchDir);

// Seconds of the median of `rounds` timed runs of each, after one untimed
// warm-up of each; negative when a run failed. A round runs each once, one
// after the other, so that a change in the machine's load reaches all of
// them alike and their ratios stay steady on a shared machine.
// after[k], when set, runs untimed after each timed run of runs[k].
std::vector<double> MedianSecondsInRounds(const std::vector<std::function<bool()>>& runs, int rounds,
                                          const std::vector<std::function<void()>>& after = {});

// Decodes the entries of a setup file into new files, as the installation
// does: the setup file opened once, for each entry a seek to its data, a new
// target file, the 32 KB streams and the decode. Entries are "offset packed
// name" lines of indexPath; the files go to outDir as NAME (any directory part
// flattened) and are deleted afterwards, untimed. Prints the median time of
// `rounds` runs; returns a process exit status.
int DecodeEntries(const std::string& setupPath, const std::string& indexPath, const std::string& outDir, int rounds);

// Small entries: kSmallEntriesPerFile pieces of kSmallEntrySize bytes from
// each of the first three corpus files, each packed on its own (small.txt,
// small.packed, small.deflate in the stream directory).
const size_t kSmallEntrySize = 36864;
const size_t kSmallEntriesPerFile = 24;
struct SmallEntry {
  uint32_t crc;
  size_t packedSize, deflateSize;
};
bool SaveSmallEntries(const std::string& dir, const std::vector<SmallEntry>& entries,
                      const std::vector<uint8_t>& packed, const std::vector<uint8_t>& deflate);
// Times decoding every small entry, one stream after the other in one
// process: ours from memory to the null device through the 32 KB streams
// opened and closed for each entry (as the extraction does), zlib with an
// inflateInit2 / inflate / inflateEnd per entry, libdeflate with one
// decompressor for all. Prints the table; nothing without small.txt.
void SmallEntriesTable(const std::string& dir, int reps);

// Sets up the product's process-wide state that its stream code reads when
// it reports a failure. Call once before the first decode.
void InitProduct();

}  // namespace bench
