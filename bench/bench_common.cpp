/*
 * Runs the product's decoder, zlib and, where built in, libdeflate over the same prepared data,
 * checks their output by size and CRC-32, and times them. SaveStreamIndex writes the index that
 * LoadStreams later reads together with the streams; AvailableDecoders wraps each decoder into
 * callbacks for the timed run, the cleanup and the check. SmallEntriesTable and DecodeEntries read
 * input of their own and build their own callables. Those two hand their callables to
 * MedianSecondsInRounds, which knows nothing of decoding and sees only success or failure and the
 * time taken.
 */
#include "bench_common.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#ifdef BENCH_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "archive/buffered_file.h"
#include "archive/decoder.h"
#include "common/setup_state.h"

namespace bench {

namespace {

// The extraction's stream capacity in both directions: our decoder meets the
// same buffer ends here as in setup.exe.
const WORD kStreamCapacity = 32768;
const DWORD kUnlimitedBudget = 0xFFFFFFFF;

#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

// The product's road: the packed stream read from its file through an input
// stream, the output written to a new file through an output stream. The
// setup program opens its own file once for the whole run and seeks to each
// entry, and opens and closes each target around its decode: so the packed
// file stays open from one decode to the next (the last one used), is sought
// to its start, and the output is opened and closed each time. A null
// outPath writes to the null device instead.
int DecodeFileToFile(const std::string& packedPath, const char* outPath) {
  // Path and handle are kept between calls and shared by all callers, so two decodes must not run
  // at the same time.
  static std::string openPath;
  static HFILE in = HFILE_ERROR;
  // A failed open leaves the handle at HFILE_ERROR, so the next call tries again even when the
  // path is the same.
  if (in == HFILE_ERROR || openPath != packedPath) {
    if (in != HFILE_ERROR) _lclose(in);
    in = _lopen(packedPath.c_str(), OF_READ);
    openPath = packedPath;
    if (in == HFILE_ERROR) return -100;
  }
  // The previous decode left the file position somewhere behind the start. _llseek returns the new
  // position, so 0 is the only good answer here.
  if (_llseek(in, 0, 0) != 0) return -100;
  HFILE out = outPath ? _lcreat(outPath, 0) : _lopen(kNullDevice, OF_WRITE);
  if (out == HFILE_ERROR) return -101;
  BufferedFile* input = OpenBufferedFile(in, kStreamCapacity, kUnlimitedBudget, FALSE);
  BufferedFile* output = input ? OpenBufferedFile(out, kStreamCapacity, 0, TRUE) : nullptr;
  // Stays -102 when one of the two streams could not be opened. The other codes tell the remaining
  // steps apart: -100 for the packed file, -101 for the output file and -103 for a failed close of
  // the output stream.
  int result = -102;
  if (input && output) result = DecodePackedStream(input, output);
  // A decode that went well still fails when its output stream does not close cleanly, but an
  // error from the decoder itself is kept, as it came first.
  if (CloseBufferedFile(output) != 0 && result == 0) result = -103;
  CloseBufferedFile(input);
  _lclose(out);
  return result;
}

// The decoder alone as far as the streams allow: the input stream hands out
// the packed bytes from memory (its budget is 0, so it never reads), the
// output stream writes its 32 KB blocks to the null device (or to outPath).
int DecodeMemory(const std::vector<uint8_t>& packed, const char* outPath) {
  HFILE out = outPath ? _lcreat(outPath, 0) : _lopen(kNullDevice, OF_WRITE);
  if (out == HFILE_ERROR) return -101;
  BufferedFile* input = OpenBufferedFile(HFILE_ERROR, 4, 0, FALSE);
  BufferedFile* output = input ? OpenBufferedFile(out, kStreamCapacity, 0, TRUE) : nullptr;
  int result = -102;
  if (input && output) {
    // The stream is pointed at the caller's bytes in place of its own 4-byte buffer, with Count
    // telling how many there are. packed therefore has to stay alive and unchanged until the
    // decode is over.
    input->Buffer = input->Cursor = const_cast<BYTE*>(packed.data());
    input->Count = (DWORD)packed.size();
    result = DecodePackedStream(input, output);
  }
  if (CloseBufferedFile(output) != 0 && result == 0) result = -103;
  CloseBufferedFile(input);
  _lclose(out);
  return result;
}

// Deletes the file as soon as it has been read, so no outcome of the checks leaves it behind. Each
// failing return uses the comma operator to store the message in why and then yield false. The
// size is compared before the CRC so that a short output is reported as such.
bool CheckFile(const std::string& path, const StreamSet& set, std::string* why) {
  bool ok = false;
  std::vector<uint8_t> data = ReadFileBytes(path, &ok);
  remove(path.c_str());
  if (!ok) return *why = "cannot read the output back", false;
  if (data.size() != set.originalSize)
    return *why = "output has " + std::to_string(data.size()) + " bytes, expected " + std::to_string(set.originalSize),
           false;
  if (Crc32(data.data(), data.size()) != set.crc) return *why = "output differs from the original", false;
  return true;
}

// n is the count the decoder reported and not data.size(), because the buffer is shared between
// sets and may be larger than this one's output.
bool CheckMemory(const std::vector<uint8_t>& data, size_t n, const StreamSet& set, std::string* why) {
  if (n != set.originalSize)
    return *why = "output has " + std::to_string(n) + " bytes, expected " + std::to_string(set.originalSize), false;
  if (Crc32(data.data(), n) != set.crc) return *why = "output differs from the original", false;
  return true;
}

// zlib's inflate over the raw Deflate stream into a buffer of the known size,
// as a caller that knows the entry's size would use it.
size_t ZlibInflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits tell zlib to expect raw Deflate without its header and checksum; 15
  // stands for the full 32 KB window. Failure is reported as (size_t)-1, since 0 would be a valid
  // size for an empty original.
  if (inflateInit2(&z, -15) != Z_OK) return (size_t)-1;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  // One call is enough because the whole input and the whole output space are given at once. Any
  // result but Z_STREAM_END, such as a truncated stream or a full buffer, counts as failure.
  int r = inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  return r == Z_STREAM_END ? n : (size_t)-1;
}

}  // namespace

void InitProduct() {
  ResetSetupState();
  CreatePathBuffers();
  // The length given to lstrcpynA includes the terminating zero, so a caption that is too long
  // would be cut and still be terminated.
  lstrcpynA(State.AppCaption, "decoder_bench", (int)sizeof State.AppCaption);
}

uint32_t Crc32(const uint8_t* data, size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n) {
    // zlib takes the length as a uInt, which may be narrower than size_t, so the data goes in
    // pieces of at most 1 GB: 2.5 GB becomes 1, 1 and 0.5. The running value carries the checksum
    // from piece to piece, and empty data gives 0.
    uInt chunk = n > (1u << 30) ? (1u << 30) : (uInt)n;
    crc = crc32(crc, data, chunk);
    data += chunk;
    n -= chunk;
  }
  return (uint32_t)crc;
}

// An empty file and one that cannot be opened both give an empty vector; only ok tells them apart.
// After a read error the bytes read so far are returned with ok false.
std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok) {
  std::vector<uint8_t> data;
  *ok = false;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  *ok = !ferror(f);
  fclose(f);
  return data;
}

bool WriteFileBytes(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  // fclose stands first so that the file is closed after a short write too. Its result counts
  // because buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

bool SaveStreamIndex(const std::string& dir, const std::vector<StreamSet>& sets) {
  std::ofstream index(dir + "/streams.txt");
  // LoadStreams skips lines that begin with '#'. The fields below have to keep the order in which
  // it reads them, and a name must not contain white space, which separates the fields.
  index << "# name original crc32 packed deflate12 zlib9 copied-blocks reencoded-blocks\n";
  for (const StreamSet& s : sets)
    index << s.name << ' ' << s.originalSize << ' ' << s.crc << ' ' << s.packedSize << ' ' << s.deflate12Size << ' '
          << s.zlib9Size << ' ' << s.copiedBlocks << ' ' << s.reencodedBlocks << '\n';
  // A stream that could not be opened ignores the writes and stays failed, so this test also
  // covers the open.
  return (bool)index;
}

// All or nothing: one bad line or one unusable stream drops the sets loaded so far, so a benchmark
// does not run over part of the corpus.
std::vector<StreamSet> LoadStreams(const std::string& dir) {
  std::vector<StreamSet> sets;
  std::ifstream index(dir + "/streams.txt");
  if (!index) {
    fprintf(stderr, "decoder_bench: %s/streams.txt missing: run the pack step first\n", dir.c_str());
    return sets;
  }
  std::string line;
  while (std::getline(index, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    StreamSet s;
    fields >> s.name >> s.originalSize >> s.crc >> s.packedSize >> s.deflate12Size >> s.zlib9Size >> s.copiedBlocks >>
        s.reencodedBlocks;
    // An extraction that fails makes the later ones fail too, so one test after the last field
    // covers the whole line.
    if (!fields) {
      fprintf(stderr, "decoder_bench: bad line in %s/streams.txt: %s\n", dir.c_str(), line.c_str());
      return {};
    }
    s.packedPath = dir + "/" + s.name + ".packed";
    s.deflatePath = dir + "/" + s.name + ".deflate";
    bool ok1 = false, ok2 = false;
    s.packed = ReadFileBytes(s.packedPath, &ok1);
    s.deflate = ReadFileBytes(s.deflatePath, &ok2);
    // Comparing with the sizes in the index catches streams left from a different pack run.
    // Content of the right size but wrong bytes gets through here and shows only when a decoder's
    // verify callback compares the CRC.
    if (!ok1 || !ok2 || s.packed.size() != s.packedSize || s.deflate.size() != s.deflate12Size) {
      fprintf(stderr, "decoder_bench: the streams of %s in %s are missing or stale\n", s.name.c_str(), dir.c_str());
      return {};
    }
    sets.push_back(std::move(s));
  }
  return sets;
}

std::vector<Decoder> AvailableDecoders(const std::string& scratchDir) {
  std::vector<Decoder> decoders;
  const std::string outPath = scratchDir + "/decoded.tmp";

  // Every timed run creates a new file, as the installation does; creating
  // and truncating one file again and again would time something else.
  auto fresh = std::make_shared<int>(0);
  // The counter sits behind a shared_ptr because run and after are separate closures that have to
  // agree on the current number. With a plain copy in each, the increment in after would not reach
  // run.
  auto freshPath = [scratchDir, fresh] { return scratchDir + "/decoded-" + std::to_string(*fresh) + ".tmp"; };
  decoders.push_back({"ours, file to file",
                      [freshPath](const StreamSet& s) {
                        std::string path = freshPath();
                        // Clears a file that an earlier, interrupted process may have left under
                        // this name, so that the decode creates its target anew.
                        remove(path.c_str());
                        return DecodeFileToFile(s.packedPath, path.c_str()) == 0;
                      },
                      [freshPath, fresh] {
                        // The file has to be deleted before the number moves on: after
                        // decoded-0.tmp is gone, the next run writes decoded-1.tmp.
                        remove(freshPath().c_str());
                        ++*fresh;
                      },
                      [outPath](const StreamSet& s, std::string* why) {
                        int r = DecodeFileToFile(s.packedPath, outPath.c_str());
                        if (r != 0) return *why = "decoder result " + std::to_string(r), false;
                        return CheckFile(outPath, s, why);
                      }});
  // The timed run leaves nothing that could be compared, so verify decodes once more into a real
  // file. There is nothing to clean up either, and MedianSecondsInRounds passes over the null
  // callback.
  decoders.push_back({"ours, file to null",
                      [](const StreamSet& s) { return DecodeFileToFile(s.packedPath, nullptr) == 0; },
                      nullptr,
                      [outPath](const StreamSet& s, std::string* why) {
                        int r = DecodeFileToFile(s.packedPath, outPath.c_str());
                        if (r != 0) return *why = "decoder result " + std::to_string(r), false;
                        return CheckFile(outPath, s, why);
                      }});
  decoders.push_back({"ours, memory to null",
                      [](const StreamSet& s) { return DecodeMemory(s.packed, nullptr) == 0; },
                      nullptr,
                      [outPath](const StreamSet& s, std::string* why) {
                        int r = DecodeMemory(s.packed, outPath.c_str());
                        if (r != 0) return *why = "decoder result " + std::to_string(r), false;
                        return CheckFile(outPath, s, why);
                      }});

  // The output buffers of the library decoders are allocated once per set
  // and reused, as they would be by a caller that knows the size.
  auto buffer = std::make_shared<std::vector<uint8_t>>();
  // The buffer grows but does not shrink: after a set of 5 MB, one of 2 MB still gets the 5 MB
  // buffer. Callers must go by the decoder's byte count, not by the vector's size. The explicit
  // reference return type keeps the lambda from returning a copy.
  auto sized = [buffer](const StreamSet& s) -> std::vector<uint8_t>& {
    if (buffer->size() < s.originalSize) buffer->resize(s.originalSize);
    return *buffer;
  };
  decoders.push_back({"zlib inflate",
                      [sized](const StreamSet& s) { return ZlibInflate(s.deflate, sized(s)) == s.originalSize; },
                      nullptr,
                      [sized](const StreamSet& s, std::string* why) {
                        std::vector<uint8_t>& out = sized(s);
                        size_t n = ZlibInflate(s.deflate, out);
                        if (n == (size_t)-1) return *why = "inflate failed", false;
                        return CheckMemory(out, n, s, why);
                      }});
#ifdef BENCH_HAVE_LIBDEFLATE
  // std::function needs closures that can be copied, hence a shared_ptr; the decompressor is freed
  // when the last closure holding it is gone.
  std::shared_ptr<libdeflate_decompressor> d(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  auto inflateLibdeflate = [d, sized](const StreamSet& s, size_t* n) -> std::vector<uint8_t>& {
    std::vector<uint8_t>& out = sized(s);
    // The capacity passed is originalSize, not the size of the possibly larger shared buffer, so a
    // stream that would decode to more than the original fails. A failure overwrites n with
    // (size_t)-1, which matches no set's size.
    if (libdeflate_deflate_decompress(d.get(), s.deflate.data(), s.deflate.size(), out.data(), s.originalSize, n) !=
        LIBDEFLATE_SUCCESS)
      *n = (size_t)-1;
    return out;
  };
  decoders.push_back({"libdeflate",
                      [inflateLibdeflate](const StreamSet& s) {
                        size_t n = 0;
                        inflateLibdeflate(s, &n);
                        return n == s.originalSize;
                      },
                      nullptr,
                      [inflateLibdeflate](const StreamSet& s, std::string* why) {
                        size_t n = 0;
                        std::vector<uint8_t>& out = inflateLibdeflate(s, &n);
                        if (n == (size_t)-1) return *why = "libdeflate failed", false;
                        return CheckMemory(out, n, s, why);
                      }});
#endif
  return decoders;
}

std::vector<double> MedianSecondsInRounds(const std::vector<std::function<bool()>>& runs, int rounds,
                                          const std::vector<std::function<void()>>& after) {
  // Everything starts at -1, and a failure in the warm-up or in a later round gives -1 for all
  // runs, not only for the one that failed. Callers can therefore test the first element alone.
  std::vector<double> medians(runs.size(), -1);
  // after may be shorter than runs, or empty as by default, and may hold null callbacks; in those
  // cases nothing is called.
  auto cleanUp = [&after](size_t k) {
    if (k < after.size() && after[k]) after[k]();
  };
  // Warm-up: caches, page cache, first allocations.
  for (size_t k = 0; k < runs.size(); ++k) {
    if (!runs[k]()) return medians;
    cleanUp(k);
  }
  std::vector<std::vector<double>> times(runs.size());
  for (int i = 0; i < rounds; ++i)
    for (size_t k = 0; k < runs.size(); ++k) {
      // steady_clock does not jump when the system time is adjusted, so a difference cannot come
      // out negative or inflated.
      auto start = std::chrono::steady_clock::now();
      bool ok = runs[k]();
      auto end = std::chrono::steady_clock::now();
      // Runs after the end time is taken, so cleaning up is not measured, and before ok is tested,
      // so a failed timed run is cleaned up as well.
      cleanUp(k);
      if (!ok) return std::vector<double>(runs.size(), -1);
      times[k].push_back(std::chrono::duration<double>(end - start).count());
    }
  for (size_t k = 0; k < runs.size(); ++k) {
    std::vector<double>& t = times[k];
    std::sort(t.begin(), t.end());
    size_t n = t.size();
    // Of 5 sorted times this takes t[2], of 4 the mean of t[1] and t[2]. rounds must be at least
    // 1, since an empty list has no middle.
    medians[k] = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }
  return medians;
}

// packed and deflate hold the streams of all entries end to end without separators. Only the sizes
// in small.txt tell where one stops, so entries must be in the same order as the bytes.
bool SaveSmallEntries(const std::string& dir, const std::vector<SmallEntry>& entries,
                      const std::vector<uint8_t>& packed, const std::vector<uint8_t>& deflate) {
  std::ofstream index(dir + "/small.txt");
  index << "# size crc32 packed deflate12\n";
  for (const SmallEntry& e : entries) index << kSmallEntrySize << ' ' << e.crc << ' ' << e.packedSize << ' ' << e.deflateSize << '\n';
  return (bool)index && WriteFileBytes(dir + "/small.packed", packed.data(), packed.size()) &&
         WriteFileBytes(dir + "/small.deflate", deflate.data(), deflate.size());
}

void SmallEntriesTable(const std::string& dir, int reps) {
  std::ifstream index(dir + "/small.txt");
  if (!index) return;
  struct Piece {
    uint32_t crc;
    std::vector<uint8_t> packed, deflate;
  };
  std::vector<Piece> pieces;
  bool ok1 = false, ok2 = false;
  std::vector<uint8_t> packedAll = ReadFileBytes(dir + "/small.packed", &ok1);
  std::vector<uint8_t> deflateAll = ReadFileBytes(dir + "/small.deflate", &ok2);
  size_t pAt = 0, dAt = 0;
  std::string line;
  while (std::getline(index, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    size_t size, packed, deflate;
    uint32_t crc;
    fields >> size >> crc >> packed >> deflate;
    // pAt and dAt are the running starts within the two joined files: packed sizes of 100 and 250
    // give the ranges 0 to 100 and 100 to 350. The ends are tested before the slices are taken.
    // The size column rejects an index written with another kSmallEntrySize.
    if (!fields || size != kSmallEntrySize || pAt + packed > packedAll.size() || dAt + deflate > deflateAll.size()) {
      fprintf(stderr, "decoder_bench: %s/small.txt does not match the small entries\n", dir.c_str());
      return;
    }
    pieces.push_back({crc, std::vector<uint8_t>(packedAll.begin() + (long)pAt, packedAll.begin() + (long)(pAt + packed)),
                      std::vector<uint8_t>(deflateAll.begin() + (long)dAt, deflateAll.begin() + (long)(dAt + deflate))});
    pAt += packed;
    dAt += deflate;
  }
  if (pieces.empty() || !ok1 || !ok2) return;
  std::vector<uint8_t> out(kSmallEntrySize);

  // Every decoder's output checked first.
  std::string check = dir + "/small-check.tmp";
  // Only originalSize and crc are filled in, the two fields that CheckFile reads.
  StreamSet expected;
  expected.originalSize = kSmallEntrySize;
  for (const Piece& p : pieces) {
    std::string why;
    expected.crc = p.crc;
    // The tests run from left to right and stop at the first failure. why gets a text only when
    // CheckFile fails, so the message below ends empty for a failed decode or a zlib mismatch.
    if (DecodeMemory(p.packed, check.c_str()) != 0 || !CheckFile(check, expected, &why) ||
        ZlibInflate(p.deflate, out) != kSmallEntrySize || Crc32(out.data(), out.size()) != p.crc) {
      fprintf(stderr, "decoder_bench: a small entry does not decode: %s\n", why.c_str());
      return;
    }
  }
  std::vector<std::string> labels = {"ours, memory to null", "zlib inflate"};
  std::vector<std::function<bool()>> runs;
  runs.push_back([&] {
    // The null device is opened once for all pieces; the two streams are opened for each piece,
    // and their cost is part of the measured time.
    HFILE sink = _lopen(kNullDevice, OF_WRITE);
    bool good = sink != HFILE_ERROR;
    for (const Piece& p : pieces) {
      BufferedFile* input = OpenBufferedFile(HFILE_ERROR, 4, 0, FALSE);
      BufferedFile* output = input ? OpenBufferedFile(sink, kStreamCapacity, 0, TRUE) : nullptr;
      if (!input || !output) return false;
      input->Buffer = input->Cursor = const_cast<BYTE*>(p.packed.data());
      input->Count = (DWORD)p.packed.size();
      if (DecodePackedStream(input, output) != 0) good = false;
      if (CloseBufferedFile(output) != 0) good = false;
      // The bytes belong to the vector in p, so the stream gives up its pointer to them before it
      // is closed.
      input->Buffer = nullptr;
      CloseBufferedFile(input);
    }
    _lclose(sink);
    return good;
  });
  // Only the size is compared here, as the CRC of each piece was checked before and would
  // otherwise be timed along with the decoding.
  runs.push_back([&] {
    for (const Piece& p : pieces)
      if (ZlibInflate(p.deflate, out) != kSmallEntrySize) return false;
    return true;
  });
#ifdef BENCH_HAVE_LIBDEFLATE
  // The closure below refers to d, pieces and out by reference, so they must live until
  // MedianSecondsInRounds has returned.
  std::shared_ptr<libdeflate_decompressor> d(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  for (const Piece& p : pieces) {
    size_t n = 0;
    if (libdeflate_deflate_decompress(d.get(), p.deflate.data(), p.deflate.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != kSmallEntrySize || Crc32(out.data(), n) != p.crc) {
      fprintf(stderr, "decoder_bench: libdeflate does not decode a small entry\n");
      return;
    }
  }
  labels.push_back("libdeflate");
  runs.push_back([&] {
    for (const Piece& p : pieces) {
      size_t n;
      if (libdeflate_deflate_decompress(d.get(), p.deflate.data(), p.deflate.size(), out.data(), out.size(), &n) !=
          LIBDEFLATE_SUCCESS)
        return false;
    }
    return true;
  });
#endif
  std::vector<double> seconds = MedianSecondsInRounds(runs, reps * 3);
  if (seconds[0] < 0) {
    fprintf(stderr, "decoder_bench: a decoder failed on the small entries\n");
    return;
  }
  // Megabytes of decoded data, in units of 1,000,000 bytes: 72 entries of 36864 bytes are
  // 2,654,208 bytes and print as 2.7.
  double mb = (double)(pieces.size() * kSmallEntrySize) / 1e6;
  printf("%-10s %7.1f  ", "small", mb);
  for (size_t k = 0; k < runs.size(); ++k) {
    if (k) printf("%-10s %7s  ", "", "");
    // The last column is the speed relative to zlib, whose run has index 1: at 20 ms for zlib, a
    // decoder that takes 10 ms shows 2.00. labels and runs must be filled in the same order.
    printf("%-22s %9.1f %9.2f\n", labels[k].c_str(), mb / seconds[k], seconds[1] / seconds[k]);
  }
  printf("(small: %zu entries of %zu bytes, each its own stream, decoded one after the other in one\n"
         " process; ours opens and closes its 32 KB streams for each entry as the extraction does)\n",
         pieces.size(), kSmallEntrySize);
}

int DecodeEntries(const std::string& setupPath, const std::string& indexPath, const std::string& outDir, int rounds) {
  struct Entry {
    long offset;
    std::string name;
  };
  std::vector<Entry> entries;
  std::ifstream index(indexPath);
  long offset, packed;
  std::string name;
  while (index >> offset >> packed >> name) {
    // "Plugins\a.dll" becomes "Plugins_a.dll", so outDir needs no subfolders.
    for (char& c : name)
      if (c == '\\' || c == '/') c = '_';
    entries.push_back({offset, outDir + "/" + name});
  }
  if (entries.empty()) {
    fprintf(stderr, "decoder_bench: no entries in %s\n", indexPath.c_str());
    return 66;
  }
  uint64_t written = 0;
  auto run = [&]() {
    HFILE setup = _lopen(setupPath.c_str(), OF_READ);
    if (setup == HFILE_ERROR) return false;
    bool ok = true;
    // Reset in each run, so that the total printed at the end is that of the last run and not the
    // sum over all rounds.
    written = 0;
    for (const Entry& e : entries) {
      HFILE target = _lcreat(e.name.c_str(), 0);
      // The target is created before the seek, so a failed seek has a file to close while a failed
      // create has none.
      if (target == HFILE_ERROR || _llseek(setup, e.offset, FILE_BEGIN) == HFILE_ERROR) {
        if (target != HFILE_ERROR) _lclose(target);
        ok = false;
        break;
      }
      BufferedFile* input = OpenBufferedFile(setup, kStreamCapacity, kUnlimitedBudget, FALSE);
      BufferedFile* output = input ? OpenBufferedFile(target, kStreamCapacity, 0, TRUE) : nullptr;
      int result = input && output ? DecodePackedStream(input, output) : -102;
      if (CloseBufferedFile(output) != 0) result = -103;
      CloseBufferedFile(input);
      // Seeking to the end returns the file's size. This comes after the output stream is closed,
      // so bytes it still held in its buffer are counted too.
      written += (uint64_t)_llseek(target, 0, FILE_END);
      _lclose(target);
      if (result != 0) {
        ok = false;
        break;
      }
    }
    _lclose(setup);
    return ok;
  };
  // The local name hides the library function, hence the leading :: in the call.
  auto remove = [&]() {
    for (const Entry& e : entries) ::remove(e.name.c_str());
  };
  // run captures by reference, so the copy made for the list still updates written out here.
  std::vector<double> seconds = MedianSecondsInRounds({run}, rounds, {remove});
  if (seconds[0] < 0) {
    fprintf(stderr, "decoder_bench: decoding the entries of %s failed\n", setupPath.c_str());
    return 1;
  }
  printf("entries %zu bytes %llu ms %.1f (median of %d rounds: the setup file opened once, each entry decoded into a "
         "new file)\n",
         entries.size(), (unsigned long long)written, seconds[0] * 1000, rounds);
  return 0;
}

}  // namespace bench
