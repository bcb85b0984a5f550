// Decoder throughput of DecodePackedStream against zlib's and libdeflate's
// raw inflate on the same coded data, and the packed sizes against zlib -9
// and libdeflate -12.
//
//   decoder_bench pack OUTDIR FILE...    compress each file three ways into
//                                        OUTDIR (host build only) and print
//                                        the size table
//   decoder_bench decode OUTDIR [--reps N] [--quick]
//                                        time every decoder of this build on
//                                        the streams in OUTDIR (--quick: only
//                                        the memory-to-memory ones, no small
//                                        entries)
//   decoder_bench sizes OUTDIR           print the size table again
//   decoder_bench crc SETUP [--reps N]   time the setup program's CRC-32 over
//                                        the whole file against zlib's
//
// The packed stream comes from the packer's own library at level 12, which
// rewrites libdeflate's level-12 raw Deflate output; the raw stream that zlib
// and libdeflate decode is that same libdeflate output, so all three decoders
// work through the same Huffman-coded data.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "archive/crc32.h"
#include "common/memory.h"

#ifdef BENCH_HAVE_PACKER
#include <libdeflate.h>
#include <zlib.h>

#include <sys/stat.h>

#include "stream_packer.h"
#include "tool_error.h"
#endif

namespace {

// Timing begins at construction, through the member initializer, so a Stopwatch is declared right
// before the work it measures. Seconds() does not stop it: each call gives the time since
// construction. The steady clock keeps a change of the system time out of the result.
class Stopwatch {
 public:
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The result points into the string that was passed in, so it is valid only while that string
// lives unchanged. Both separators count: for "in/app.exe" the last one is at index 2 and the
// result starts at index 3, "app.exe". A path without a separator comes back whole.
const char* BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// An empty whole gives "0.00%" instead of a division by zero; 1 of 3 gives "33.33%".
std::string Percent(uint64_t part, uint64_t whole) {
  char text[32];
  snprintf(text, sizeof text, "%.2f%%", whole ? 100.0 * (double)part / (double)whole : 0.0);
  return text;
}

void PrintSizeTable(const std::vector<bench::StreamSet>& sets) {
  printf("\npacked sizes in bytes (%% of the original); ours = setuppack level 12\n");
  printf("%-10s %11s %19s %19s %19s %11s %13s %9s\n", "data", "original", "ours", "libdeflate -12", "zlib -9",
         "ours/zlib", "ours/libdefl", "rewritten");
  for (const bench::StreamSet& s : sets) {
    // The two ratio columns take the other compressor's size as the whole, so a value under 100%
    // means that our stream is the smaller one: 480 bytes against 500 prints 96.00%. The strings
    // that Percent returns are temporaries, but they live until the printf call is complete, which
    // keeps their c_str() pointers valid.
    printf("%-10s %11llu %10llu %8s %10llu %8s %10llu %8s %11s %13s %4u of %u\n", s.name.c_str(),
           (unsigned long long)s.originalSize, (unsigned long long)s.packedSize,
           Percent(s.packedSize, s.originalSize).c_str(), (unsigned long long)s.deflate12Size,
           Percent(s.deflate12Size, s.originalSize).c_str(), (unsigned long long)s.zlib9Size,
           Percent(s.zlib9Size, s.originalSize).c_str(), Percent(s.packedSize, s.zlib9Size).c_str(),
           Percent(s.packedSize, s.deflate12Size).c_str(), s.reencodedBlocks, s.reencodedBlocks + s.copiedBlocks);
  }
  printf("(rewritten: blocks that the packer had to encode anew because the product's decoder\n"
         " would not take libdeflate's block as it is; the others are copied bit for bit)\n");
}

#ifdef BENCH_HAVE_PACKER
// The buffer starts at libdeflate's upper bound for this input size and is then cut to the size
// actually written. libdeflate reports failure as 0 bytes, so an empty vector means failure; a
// valid Deflate stream has at least one byte, even for empty input.
std::vector<uint8_t> LibdeflateRaw(const std::vector<uint8_t>& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Only the size is kept, since the table needs nothing else of zlib -9. As in LibdeflateRaw, 0 is
// free to mean failure.
size_t ZlibRawSize(const std::vector<uint8_t>& data, int level) {
  z_stream z;
  // Zeroed zalloc, zfree and opaque members make zlib use its own allocator; deflateInit2 reads
  // them, so this has to come first.
  memset(&z, 0, sizeof z);
  // Negative window bits ask for raw Deflate with a 32 KB window and no zlib header or checksum,
  // which makes the size comparable with libdeflate's raw output.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  // The bound depends on the settings given to deflateInit2, so it is asked for after that call.
  // With this much room a single deflate call with Z_FINISH can complete the stream, and any
  // result but Z_STREAM_END counts as failure below.
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int r = deflate(&z, Z_FINISH);
  size_t n = z.total_out;
  deflateEnd(&z);
  return r == Z_STREAM_END ? n : 0;
}

// Returns the exit status of the program: 0, 66 for an unreadable input, 70 when a library
// compressor fails or the raw streams differ, 73 when output cannot be written, or the packer's
// own error code. The first failure ends the run. All inputs are read before any is compressed, so
// a mistyped name shows up before the slow level-12 work.
int Pack(const std::string& dir, const std::vector<std::string>& files) {
  // The result is not looked at: the directory may exist already, and one that could not be made
  // shows up as a failed write further down.
  mkdir(dir.c_str(), 0777);
  // The input bytes stay in memory to the end, because the small entries are cut from them after
  // the main loop and the speed table needs their sizes.
  struct Job {
    std::string path;
    std::vector<uint8_t> data;
    double packSeconds = 0, deflate12Seconds = 0, zlib9Seconds = 0;
  };
  std::vector<Job> jobs(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    bool ok = false;
    jobs[i].path = files[i];
    jobs[i].data = bench::ReadFileBytes(files[i], &ok);
    if (!ok) {
      fprintf(stderr, "decoder_bench: cannot read %s\n", files[i].c_str());
      return 66;
    }
  }
  std::vector<bench::StreamSet> sets;
  for (Job& j : jobs) {
    bench::StreamSet s;
    // The base name is both the label in the tables and the stem of the .packed and .deflate
    // files.
    s.name = BaseName(j.path);
    s.originalSize = j.data.size();
    s.crc = bench::Crc32(j.data.data(), j.data.size());
    fprintf(stderr, "decoder_bench: packing %s (%llu bytes)\n", j.path.c_str(), (unsigned long long)s.originalSize);
    setuppack::PackedStream packed;
    try {
      Stopwatch watch;
      packed = setuppack::PackStream(j.data.data(), j.data.size(), 12);
      j.packSeconds = watch.Seconds();
    } catch (const setuppack::ToolError& e) {
      fprintf(stderr, "decoder_bench: %s: %s\n", j.path.c_str(), e.what());
      return e.code();
    }
    // One after the other, so that each compression's time is its own.
    Stopwatch deflateWatch;
    std::vector<uint8_t> raw = LibdeflateRaw(j.data, 12);
    j.deflate12Seconds = deflateWatch.Seconds();
    Stopwatch zlibWatch;
    s.zlib9Size = ZlibRawSize(j.data, 9);
    j.zlib9Seconds = zlibWatch.Seconds();
    if (raw.empty() || s.zlib9Size == 0) {
      fprintf(stderr, "decoder_bench: %s: a library compressor failed\n", j.path.c_str());
      return 70;
    }
    if (raw.size() != packed.rawDeflateSize) {
      // Both come from libdeflate level 12 on the same bytes: a difference
      // would mean the decoders no longer see the same coded data.
      fprintf(stderr, "decoder_bench: %s: the packer's raw stream has %zu bytes, ours %zu\n", j.path.c_str(),
              packed.rawDeflateSize, raw.size());
      return 70;
    }
    s.packedSize = packed.bytes.size();
    s.deflate12Size = raw.size();
    s.reencodedBlocks = (unsigned)packed.stats.reencodedBlocks;
    // These three kinds are the blocks taken over as they were. The table prints the rewritten
    // ones out of the sum: 3 reencoded and 12 copied blocks show as "3 of 15".
    s.copiedBlocks =
        (unsigned)(packed.stats.storedBlocks + packed.stats.fixedBlocks + packed.stats.dynamicBlocks);
    if (!bench::WriteFileBytes(dir + "/" + s.name + ".packed", packed.bytes.data(), packed.bytes.size()) ||
        !bench::WriteFileBytes(dir + "/" + s.name + ".deflate", raw.data(), raw.size())) {
      fprintf(stderr, "decoder_bench: cannot write the streams into %s\n", dir.c_str());
      return 73;
    }
    // Every failure above returns, so sets gets exactly one element per job, in the same order.
    // The speed table at the end depends on that when it pairs sets[i] with jobs[i].
    sets.push_back(std::move(s));
  }
  // Small entries: pieces of kSmallEntrySize bytes spread over the first
  // three files, each packed on its own, as a setup file's small modules are.
  {
    std::vector<bench::SmallEntry> pieces;
    std::vector<uint8_t> packedAll, deflateAll;
    for (size_t f = 0; f < jobs.size() && f < 3; ++f) {
      const std::vector<uint8_t>& data = jobs[f].data;
      // Skipping files shorter than all their pieces together keeps step at or above
      // kSmallEntrySize, so the pieces neither overlap nor run past the end. With 100 pieces of 10
      // bytes, for example, a file of 2,005 bytes gives a step of 20, and the last piece covers
      // bytes 1,980 to 1,989.
      if (data.size() < bench::kSmallEntrySize * bench::kSmallEntriesPerFile) continue;
      size_t step = data.size() / bench::kSmallEntriesPerFile;
      for (size_t k = 0; k < bench::kSmallEntriesPerFile; ++k) {
        const uint8_t* piece = data.data() + k * step;
        setuppack::PackedStream packed;
        try {
          packed = setuppack::PackStream(piece, bench::kSmallEntrySize, 12);
        } catch (const setuppack::ToolError& e) {
          fprintf(stderr, "decoder_bench: small entry: %s\n", e.what());
          return e.code();
        }
        std::vector<uint8_t> raw = LibdeflateRaw(std::vector<uint8_t>(piece, piece + bench::kSmallEntrySize), 12);
        // Only the checksum and the two sizes are recorded. The streams are joined without
        // separators, so a piece's place is the sum of the sizes before it, and the three
        // containers must grow in the same order.
        pieces.push_back({bench::Crc32(piece, bench::kSmallEntrySize), packed.bytes.size(), raw.size()});
        packedAll.insert(packedAll.end(), packed.bytes.begin(), packed.bytes.end());
        deflateAll.insert(deflateAll.end(), raw.begin(), raw.end());
      }
    }
    if (!bench::SaveSmallEntries(dir, pieces, packedAll, deflateAll)) {
      fprintf(stderr, "decoder_bench: cannot write the small entries into %s\n", dir.c_str());
      return 73;
    }
  }
  // The index is written last, after every stream and the small entries, so a run that fails
  // earlier does not leave a new index that names streams it never wrote.
  if (!bench::SaveStreamIndex(dir, sets)) {
    fprintf(stderr, "decoder_bench: cannot write %s/streams.txt\n", dir.c_str());
    return 73;
  }
  PrintSizeTable(sets);
  printf("\ncompression speed, MB/s of input, one run each; ours = the packer: libdeflate -12, the\n"
         "rewrite and the decode that checks it\n");
  printf("%-10s %10s %15s %10s %14s\n", "data", "ours", "libdeflate -12", "zlib -9", "ours/libdefl");
  for (size_t i = 0; i < jobs.size(); ++i) {
    double mb = (double)jobs[i].data.size() / 1e6;
    // The last column divides times the other way round, which makes it a ratio of speeds: 2 s for
    // libdeflate and 4 s for the packer print 0.50.
    printf("%-10s %10.1f %15.1f %10.1f %14.2f\n", sets[i].name.c_str(), mb / jobs[i].packSeconds,
           mb / jobs[i].deflate12Seconds, mb / jobs[i].zlib9Seconds, jobs[i].deflate12Seconds / jobs[i].packSeconds);
  }
  return 0;
}
#endif

// The text is chosen at compile time from the target macros, so it names the platform the program
// was built for, even when it runs under Wine.
const char* BuildDescription() {
#if defined(_WIN32) && defined(__i386__)
  return "i686-w64-mingw32 (32-bit Windows)";
#elif defined(__x86_64__)
  return "x86-64 Linux";
#else
  return "unknown target";
#endif
}

int Decode(const std::string& dir, int reps, bool quick) {
  std::vector<bench::StreamSet> sets = bench::LoadStreams(dir);
  if (sets.empty()) return 66;
  bench::InitProduct();
  std::vector<bench::Decoder> decoders = bench::AvailableDecoders(dir);
  // --quick: only the decoders that the speed goals compare, memory to memory.
  if (quick)
    decoders.erase(std::remove_if(decoders.begin(), decoders.end(),
                                  [](const bench::Decoder& d) { return d.label.find("ours, file") == 0; }),
                   decoders.end());

  // Each decoder is verified on each stream before anything is timed, so a decoder with wrong
  // output ends the run with status 1 before a figure is printed.
  for (const bench::StreamSet& s : sets)
    for (const bench::Decoder& d : decoders) {
      std::string why;
      if (!d.verify(s, &why)) {
        fprintf(stderr, "decoder_bench: %s on %s: %s\n", d.label.c_str(), s.name.c_str(), why.c_str());
        return 1;
      }
    }

  // seconds[set][decoder]
  std::vector<std::vector<double>> seconds(sets.size(), std::vector<double>(decoders.size()));
  for (size_t i = 0; i < sets.size(); ++i) {
    const bench::StreamSet& s = sets[i];
    std::vector<std::function<bool()>> runs;
    std::vector<std::function<void()>> after;
    for (const bench::Decoder& d : decoders) {
      // The lambda captures by reference and reaches the elements of sets and decoders themselves.
      // Neither vector may be resized before the rounds are over. Because runs is filled in
      // decoder order, seconds[i][k] belongs to decoders[k].
      runs.push_back([&] { return d.run(s); });
      after.push_back(d.after);
    }
    seconds[i] = bench::MedianSecondsInRounds(runs, reps, after);
    // A negative time marks a decoder whose run failed; it must not reach the divisions of the
    // table.
    for (size_t k = 0; k < decoders.size(); ++k)
      if (seconds[i][k] < 0) {
        fprintf(stderr, "decoder_bench: a decoder failed on %s\n", s.name.c_str());
        return 1;
      }
  }

  // The baseline of the "vs zlib" column is found by its exact label, so renaming that decoder
  // means changing the text here too.
  size_t zlib = 0;
  for (size_t k = 0; k < decoders.size(); ++k)
    if (decoders[k].label == "zlib inflate") zlib = k;

  printf("\ndecoder throughput on %s: MB/s of decoded output (1 MB = 10^6 bytes),\n", BuildDescription());
  printf("median of %d rounds (each decoder once per round) after one warm-up; every decoder's output\n"
         "checked against the original\n", reps);
  printf("%-10s %7s  %-22s %9s %9s\n", "data", "MB", "decoder", "MB/s", "vs zlib");
  for (size_t i = 0; i < sets.size(); ++i) {
    double mb = (double)sets[i].originalSize / 1e6;
    for (size_t k = 0; k < decoders.size(); ++k) {
      if (k == 0)
        printf("%-10s %7.1f  ", sets[i].name.c_str(), mb);
      else
        printf("%-10s %7s  ", "", "");
      // Above 1.00 in the last column means faster than zlib: for 50 MB, 0.1 s against zlib's 0.2
      // s prints 500.0 MB/s and 2.00.
      printf("%-22s %9.1f %9.2f\n", decoders[k].label.c_str(), mb / seconds[i][k], seconds[i][zlib] / seconds[i][k]);
    }
  }
  if (!quick) bench::SmallEntriesTable(dir, reps);
  printf("(ours, file to file: the product's road, the packed file read and a new output file written\n"
         " through 32 KB BufferedFile streams, the output opened and closed each time, the packed file kept\n"
         " open and sought to its start as the setup program does; file to null: the same with\n"
         " the null device as the output file; memory to null: the input stream handed the whole\n"
         " packed stream in memory; zlib and libdeflate: the raw Deflate stream in memory decoded\n"
         " into a buffer in memory)\n");
  return 0;
}

// The setup program's CRC-32 over a whole setup file in memory, against
// zlib's crc32 on the same bytes: what the integrity checks add to an
// installation (the image, the directory and every stream, about the file's
// size) beyond the reads that the decoding makes anyway.
int TimeCrc(const std::string& setupPath, int rounds) {
  bool ok = false;
  std::vector<uint8_t> file = bench::ReadFileBytes(setupPath, &ok);
  if (!ok) return 66;
  // The table is released through this handle, so the block is freed only after the last round has
  // used the table.
  HGLOBAL block = nullptr;
  const DWORD* table = CreateCrc32Table(&block);
  if (!table) return 70;
  // Both results live outside the lambdas so that the values of the last round can be compared
  // once the timing is done.
  DWORD ours = 0;
  uint32_t theirs = 0;
  std::vector<double> seconds = bench::MedianSecondsInRounds(
      {[&] {
         // In 32 KB pieces, as the extraction's input stream hands them over.
         ours = 0;
         // Each call continues from the checksum of the pieces before it, so the end value covers
         // the whole file; that is why every round resets it to 0. The last piece may be short:
         // 70,000 bytes go in as 32,768, 32,768 and 4,464.
         for (size_t at = 0; at < file.size(); at += 32768)
           ours = UpdateCrc32(table, ours, file.data() + at, (DWORD)std::min<size_t>(32768, file.size() - at));
         return true;
       },
       [&] {
         theirs = bench::Crc32(file.data(), file.size());
         return true;
       }},
      rounds);
  FreeGlobalBlock(&block);
  // A mismatch ends the command before any speed is printed, since timings of two different
  // results could not be compared.
  if (ours != theirs) {
    fprintf(stderr, "decoder_bench: the CRC-32 of %s is 0x%08X by ours, 0x%08X by zlib\n", setupPath.c_str(),
            (unsigned)ours, theirs);
    return 70;
  }
  double mb = (double)file.size() / 1e6;
  // The indexes follow the order of the lambdas above: 0 is the setup program's CRC-32, 1 is
  // zlib's.
  printf("crc %zu bytes ours %.1f ms (%.0f MB/s) zlib %.1f ms (%.0f MB/s)\n", file.size(), seconds[0] * 1e3,
         mb / seconds[0], seconds[1] * 1e3, mb / seconds[1]);
  return 0;
}

int Usage() {
  fprintf(stderr,
          "usage: decoder_bench pack OUTDIR FILE...\n"
          "       decoder_bench decode OUTDIR [--reps N] [--quick]\n"
          "       decoder_bench sizes OUTDIR\n"
          "       decoder_bench entries SETUP INDEX OUTDIR [--reps N]\n"
          "       decoder_bench crc SETUP [--reps N]\n");
  return 64;
}

}  // namespace

// The second argument is stored as dir for every command, but entries and crc take a setup file's
// path there.
int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1], dir = argv[2];
  if (command == "pack") {
    std::vector<std::string> files(argv + 3, argv + argc);
    if (files.empty()) return Usage();
#ifdef BENCH_HAVE_PACKER
    return Pack(dir, files);
#else
    fprintf(stderr, "decoder_bench: this build has no packer; pack on the host\n");
    return 64;
#endif
  }
  if (command == "decode") {
    int reps = 9;
    bool quick = false;
    for (int i = 3; i < argc; ++i) {
      // A --reps without a number after it fails this test and ends in Usage. atoi turns text that
      // is no number into 0, which the check for reps < 1 then refuses.
      if (!strcmp(argv[i], "--reps") && i + 1 < argc) {
        reps = atoi(argv[++i]);
      } else if (!strcmp(argv[i], "--quick")) {
        quick = true;
      } else {
        return Usage();
      }
    }
    if (reps < 1) return Usage();
    return Decode(dir, reps, quick);
  }
  if (command == "entries") {
    if (argc < 5) return Usage();
    int reps = 9;
    // Only two shapes are accepted, five arguments or seven with --reps in place; anything else,
    // such as a lone --reps, prints the usage. The crc command does the same with three and five.
    if (argc == 7 && !strcmp(argv[5], "--reps")) reps = atoi(argv[6]);
    else if (argc != 5) return Usage();
    if (reps < 1) return Usage();
    bench::InitProduct();
    return bench::DecodeEntries(dir, argv[3], argv[4], reps);
  }
  if (command == "crc") {
    int reps = 9;
    if (argc == 5 && !strcmp(argv[3], "--reps")) reps = atoi(argv[4]);
    else if (argc != 3) return Usage();
    if (reps < 1) return Usage();
    return TimeCrc(dir, reps);
  }
  if (command == "sizes") {
    // Nothing is compressed again here: the table is printed from what an earlier pack run saved
    // in the directory.
    std::vector<bench::StreamSet> sets = bench::LoadStreams(dir);
    if (sets.empty()) return 66;
    PrintSizeTable(sets);
    return 0;
  }
  return Usage();
}
