// ReadImuData on a generated 1,000,000-line file, in lines per second, beside a loop that only
// splits the same file into lines with std::getline. Their ratio is the figure that matters: how
// much parsing adds to reading the file at all.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "recorded/imu_data.h"

namespace tallowin {
namespace {

constexpr int kDataLines = 1000000;

std::string& FilePath() {
  static std::string path;
  return path;
}

// A 200 Hz recording: time in milliseconds, rates and accelerations with the digits a logger
// writes.
void WriteImuFile(const std::string& path) {
  std::ofstream file(path);
  file << "t_ms gx gy gz ax ay az\n";
  char line[160];
  for (int i = 0; i < kDataLines; ++i) {
    const double phase = 0.001 * (i % 6283);
    std::snprintf(line, sizeof line, "%.1f %.6f %.6f %.6f %.5f %.5f %.5f\n", 5.0 * i, 0.01 * phase,
                  -0.02 * phase, 0.003, 0.12 - 0.01 * phase, 0.05, -9.80665 + phase);
    file << line;
  }
}

void BM_ReadImuData(benchmark::State& state) {
  std::vector<ImuSample> samples;
  std::ostringstream sink;  // the reader's "Done reading" line, out of the report
  std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    ReadImuData(FilePath(), samples, 0.001, 1.0, false);
    benchmark::DoNotOptimize(samples.data());
    sink.str("");
  }
  std::cout.rdbuf(console);
  if (samples.size() != static_cast<std::size_t>(kDataLines)) state.SkipWithError("short read");
  state.SetItemsProcessed(state.iterations() * kDataLines);
}
BENCHMARK(BM_ReadImuData)->Unit(benchmark::kMillisecond);

void BM_GetlineSplit(benchmark::State& state) {
  std::string line;
  for (auto _ : state) {
    std::ifstream file(FilePath());
    std::size_t lines = 0;
    while (std::getline(file, line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * kDataLines);
}
BENCHMARK(BM_GetlineSplit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tallowin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* tmp = std::getenv("TMPDIR");
  tallowin::FilePath() = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                         "/tallowin_reader_benchmark_" + std::to_string(getpid()) + ".txt";
  tallowin::WriteImuFile(tallowin::FilePath());
  std::cout << "items_per_second = lines per second\n";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(tallowin::FilePath().c_str());
  return 0;
}
