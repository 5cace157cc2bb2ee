// Datagrams per second that one Subscriber hands to its callback on loopback, beside a bare
// blocking recvfrom loop in the same run. The sender keeps at most `window` datagrams in flight
// and waits for them to be counted before sending more, so the receive buffer never overflows
// and the rate is what the receiver delivers, not what the kernel drops.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "net/subscriber.h"
#include "net/tests/free_port.h"
#include "net/udp_socket.h"

namespace tallowin {
namespace {

constexpr int kPacketSize = 35;
constexpr int kBufferSize = 1024;
constexpr int kDatagramsPerIteration = 1024;

// Rates of every run per window size, for the ratio of medians printed after the run.
std::map<std::int64_t, std::vector<double>> subscriber_rates;
std::map<std::int64_t, std::vector<double>> bare_rates;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Sends in windows and waits (bounded) for each window to be counted; a window that does not
// arrive within a second is counted as lost and the run goes on. Returns datagrams delivered
// per second of wall time.
double SendInWindows(benchmark::State& state, std::uint16_t port,
                     const std::atomic<std::uint64_t>& delivered) {
  const int window = static_cast<int>(state.range(0));
  UdpSocket sender;
  const sockaddr_in peer = Loopback(port);
  std::array<std::uint8_t, kPacketSize> packet{};
  packet.fill(0x51);
  const std::uint64_t before = delivered.load();
  std::uint64_t sent = 0;
  std::uint64_t lost = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kDatagramsPerIteration; i += window) {
      for (int k = 0; k < window; ++k) sender.SendTo(peer, packet.data(), kPacketSize);
      sent += static_cast<std::uint64_t>(window);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (delivered.load(std::memory_order_acquire) - before + lost < sent) {
        if (std::chrono::steady_clock::now() > deadline) {
          lost = sent - (delivered.load() - before);
          break;
        }
        std::this_thread::yield();
      }
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double received = static_cast<double>(delivered.load() - before);
  state.counters["datagrams_per_second"] =
      benchmark::Counter(received, benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(sent) - received;
  return received / elapsed.count();
}

void BM_SubscriberCallback(benchmark::State& state) {
  const std::uint16_t port = FreeUdpPort();
  std::atomic<std::uint64_t> delivered{0};
  Subscriber subscriber(port, kBufferSize);
  subscriber.SetCallback(
      [&delivered](std::uint8_t*) { delivered.fetch_add(1, std::memory_order_release); });
  subscriber.Start();
  const double rate = SendInWindows(state, port, delivered);
  subscriber.Stop();
  subscriber_rates[state.range(0)].push_back(rate);
}

void BM_BareRecvfrom(benchmark::State& state) {
  const std::uint16_t port = FreeUdpPort();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local = Loopback(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    state.SkipWithError("bind failed");
    ::close(fd);
    return;
  }
  std::atomic<std::uint64_t> delivered{0};
  std::thread receiver([fd, &delivered] {
    std::array<std::uint8_t, kBufferSize> buffer{};
    while (true) {
      sockaddr_in sender{};
      socklen_t length = sizeof(sender);
      const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &length);
      if (n <= 0) break;  // the shutdown below ends the loop
      delivered.fetch_add(1, std::memory_order_release);
    }
  });
  const double rate = SendInWindows(state, port, delivered);
  ::shutdown(fd, SHUT_RD);
  receiver.join();
  ::close(fd);
  bare_rates[state.range(0)].push_back(rate);
}

// Each pair runs back to back, so both sides see the same machine load.
BENCHMARK(BM_SubscriberCallback)->ArgName("window")->Arg(1)->UseRealTime();
BENCHMARK(BM_BareRecvfrom)->ArgName("window")->Arg(1)->UseRealTime();
BENCHMARK(BM_SubscriberCallback)->ArgName("window")->Arg(64)->UseRealTime();
BENCHMARK(BM_BareRecvfrom)->ArgName("window")->Arg(64)->UseRealTime();

}  // namespace
}  // namespace tallowin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [window, rates] : tallowin::subscriber_rates) {
    const auto bare = tallowin::bare_rates.find(window);
    if (bare == tallowin::bare_rates.end()) continue;
    const double subscriber_rate = tallowin::Median(rates);
    const double bare_rate = tallowin::Median(bare->second);
    if (bare_rate <= 0.0) continue;
    std::printf(
        "window %lld (median of all runs): subscriber %.0f/s, bare recvfrom %.0f/s, ratio %.3f\n",
        static_cast<long long>(window), subscriber_rate, bare_rate, subscriber_rate / bare_rate);
  }
  return 0;
}
