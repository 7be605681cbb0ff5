// The cost of the per-address check a listening line makes for every connection:
// AdmitCall over a record in a temporary data directory that already holds the
// last minute's calls of many addresses (a flood in progress), and the refusal path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "call/address_guard.h"
#include "config/settings.h"

namespace {

namespace config = qo::config;

struct Board {
  Board() {
    char pattern[] = "/tmp/qo-bench-addr-XXXXXX";
    dir = mkdtemp(pattern);
    config::CurrentSettings().data_path = dir;
    config::CurrentSettings().node = 1;
  }
  ~Board() { std::filesystem::remove_all(dir); }
  std::string dir;
};

void BM_AdmitCallAdmitted(benchmark::State& state) {
  Board board;
  config::CurrentSettings().calls_per_minute = 0;  // every call is taken and recorded
  config::CurrentSettings().max_per_address = 0;
  // The record holds `range` calls of other addresses from the last minute.
  for (int i = 0; i < state.range(0); ++i) (void)qo::call::AdmitCall("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qo::call::AdmitCall("192.0.2." + std::to_string(n++ % 200)));
}
BENCHMARK(BM_AdmitCallAdmitted)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_AdmitCallRefused(benchmark::State& state) {
  Board board;
  config::CurrentSettings().calls_per_minute = 10;
  config::CurrentSettings().max_per_address = 0;
  for (int i = 0; i < 10; ++i) (void)qo::call::AdmitCall("192.0.2.1");
  for (auto _ : state) benchmark::DoNotOptimize(qo::call::AdmitCall("192.0.2.1"));
}
BENCHMARK(BM_AdmitCallRefused)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
