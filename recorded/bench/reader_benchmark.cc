// ReadImuData on a generated 1,000,000-line file, in lines per second, beside a loop that only
// splits the same file into lines with std::getline. Their ratio is the figure that matters: how
// much parsing adds to reading the file at all.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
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

// One read, with the reader's "Done reading" line kept out of the report.
void ReadQuietly(std::vector<ImuSample>& samples) {
  static std::ostringstream sink;
  std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
  ReadImuData(FilePath(), samples, 0.001, 1.0, false);
  std::cout.rdbuf(console);
  sink.str("");
  benchmark::DoNotOptimize(samples.data());
}

void CountLines(benchmark::State& state, std::size_t lines_read) {
  if (lines_read != static_cast<std::size_t>(kDataLines)) state.SkipWithError("short read");
  state.SetItemsProcessed(state.iterations() * kDataLines);
}

// The figure: reading into a vector that already has room for the file, as when a caller reads
// again, so that it counts the reader's own work.
void BM_ReadImuData(benchmark::State& state) {
  std::vector<ImuSample> samples;
  ReadQuietly(samples);
  for (auto _ : state) ReadQuietly(samples);
  CountLines(state, samples.size());
}
BENCHMARK(BM_ReadImuData)->Unit(benchmark::kMillisecond);

// A first read, into an empty vector: adds the vector's growth to 56 MB and the page faults of
// fresh memory, which on a loaded virtual machine can cost more than the parsing.
void BM_ReadImuDataIntoEmptyVector(benchmark::State& state) {
  std::size_t lines_read = 0;
  for (auto _ : state) {
    auto samples = std::make_unique<std::vector<ImuSample>>();
    ReadQuietly(*samples);
    state.PauseTiming();
    lines_read = samples->size();
    samples.reset();
    state.ResumeTiming();
  }
  CountLines(state, lines_read);
}
BENCHMARK(BM_ReadImuDataIntoEmptyVector)->Unit(benchmark::kMillisecond);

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
