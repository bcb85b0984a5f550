// The same decoders as decoder_bench, under Google Benchmark, for those who
// want its statistics and JSON output:
//   gbench_decoders STREAMDIR [--benchmark_repetitions=5 ...]
// STREAMDIR is what "decoder_bench pack" wrote (scripts/bench.sh uses
// build/bench/streams).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: gbench_decoders STREAMDIR [benchmark options]\n");
    return 64;
  }
  static std::vector<bench::StreamSet> sets = bench::LoadStreams(argv[1]);
  if (sets.empty()) return 66;
  bench::InitProduct();
  static std::vector<bench::Decoder> decoders = bench::AvailableDecoders(argv[1]);
  for (const bench::StreamSet& s : sets)
    for (const bench::Decoder& d : decoders) {
      std::string why;
      if (!d.verify(s, &why)) {
        fprintf(stderr, "gbench_decoders: %s on %s: %s\n", d.label.c_str(), s.name.c_str(), why.c_str());
        return 1;
      }
      const bench::StreamSet* set = &s;
      const bench::Decoder* decoder = &d;
      benchmark::RegisterBenchmark((d.label + "/" + s.name).c_str(), [set, decoder](benchmark::State& state) {
        for (auto _ : state)
          if (!decoder->run(*set)) state.SkipWithError("decode failed");
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)set->originalSize);
      })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
