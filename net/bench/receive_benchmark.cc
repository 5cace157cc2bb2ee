// Datagrams per second that one Subscriber hands to its callback on loopback, beside a bare
// blocking recvfrom loop in the same run. The sender keeps at most `window` datagrams in flight
// and waits for them to be counted before sending more, so the receive buffer never overflows
// and the rate is what the receiver delivers, not what the kernel drops. The eight-port pair does
// the same on eight ports at once, a sender and a receiver per port, as the studio's trackers.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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

// The bare receive loop: counts datagrams until the socket is shut down for reading.
void CountDatagrams(int fd, std::atomic<std::uint64_t>& delivered) {
  std::array<std::uint8_t, kBufferSize> buffer{};
  while (true) {
    sockaddr_in sender{};
    socklen_t length = sizeof(sender);
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    if (n <= 0) break;
    delivered.fetch_add(1, std::memory_order_release);
  }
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
  std::thread receiver(CountDatagrams, fd, std::ref(delivered));
  const double rate = SendInWindows(state, port, delivered);
  ::shutdown(fd, SHUT_RD);
  receiver.join();
  ::close(fd);
  bare_rates[state.range(0)].push_back(rate);
}

// The studio's intake: eight ports, each with its own receiver and its own sender (as eight
// trackers send), all at once. Each sender keeps a window of datagrams in flight on its port.
// Returns datagrams delivered per second across the eight ports.
constexpr int kPorts = 8;
constexpr int kIntakeWindow = 64;

double SendAcrossPorts(benchmark::State& state, const std::vector<std::uint16_t>& ports,
                       const std::vector<std::atomic<std::uint64_t>>& delivered) {
  std::vector<std::uint64_t> before(kPorts);
  for (int p = 0; p < kPorts; ++p) before[p] = delivered[p].load();
  std::atomic<std::uint64_t> lost{0};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int p = 0; p < kPorts; ++p) {
      senders.emplace_back([&, p] {
        UdpSocket sender;
        const sockaddr_in peer = Loopback(ports[p]);
        std::array<std::uint8_t, kPacketSize> packet{};
        packet.fill(0x51);
        const std::uint64_t start_count = delivered[p].load();
        std::uint64_t sent = 0;
        std::uint64_t port_lost = 0;
        for (int i = 0; i < kDatagramsPerIteration; i += kIntakeWindow) {
          for (int k = 0; k < kIntakeWindow; ++k) sender.SendTo(peer, packet.data(), kPacketSize);
          sent += kIntakeWindow;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
          while (delivered[p].load(std::memory_order_acquire) - start_count + port_lost < sent) {
            if (std::chrono::steady_clock::now() > deadline) {
              port_lost = sent - (delivered[p].load() - start_count);
              break;
            }
            std::this_thread::yield();
          }
        }
        lost += port_lost;
      });
    }
    for (std::thread& sender : senders) sender.join();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  double received = 0.0;
  for (int p = 0; p < kPorts; ++p) received += static_cast<double>(delivered[p].load() - before[p]);
  state.counters["datagrams_per_second"] =
      benchmark::Counter(received, benchmark::Counter::kIsRate);
  state.counters["lost"] = static_cast<double>(lost.load());
  return received / elapsed.count();
}

std::vector<std::uint16_t> FreePorts() {
  std::vector<std::uint16_t> ports;
  for (int p = 0; p < kPorts; ++p) ports.push_back(FreeUdpPort());
  return ports;
}

void BM_EightPortSubscribers(benchmark::State& state) {
  const std::vector<std::uint16_t> ports = FreePorts();
  std::vector<std::atomic<std::uint64_t>> delivered(kPorts);
  std::vector<std::unique_ptr<Subscriber>> subscribers;
  for (int p = 0; p < kPorts; ++p) {
    subscribers.push_back(std::make_unique<Subscriber>(ports[p], kBufferSize));
    std::atomic<std::uint64_t>& count = delivered[p];
    subscribers.back()->SetCallback(
        [&count](std::uint8_t*) { count.fetch_add(1, std::memory_order_release); });
    subscribers.back()->Start();
  }
  SendAcrossPorts(state, ports, delivered);
  for (auto& subscriber : subscribers) subscriber->Stop();
}

void BM_EightPortBareRecvfrom(benchmark::State& state) {
  const std::vector<std::uint16_t> ports = FreePorts();
  std::vector<std::atomic<std::uint64_t>> delivered(kPorts);
  std::vector<int> fds;
  std::vector<std::thread> receivers;
  for (int p = 0; p < kPorts; ++p) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local = Loopback(ports[p]);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      state.SkipWithError("bind failed");
      ::close(fd);
      break;
    }
    fds.push_back(fd);
    receivers.emplace_back(CountDatagrams, fd, std::ref(delivered[p]));
  }
  if (static_cast<int>(fds.size()) == kPorts) SendAcrossPorts(state, ports, delivered);
  for (int fd : fds) ::shutdown(fd, SHUT_RD);
  for (std::thread& receiver : receivers) receiver.join();
  for (int fd : fds) ::close(fd);
}

// Each pair runs back to back, so both sides see the same machine load.
BENCHMARK(BM_SubscriberCallback)->ArgName("window")->Arg(1)->UseRealTime();
BENCHMARK(BM_BareRecvfrom)->ArgName("window")->Arg(1)->UseRealTime();
BENCHMARK(BM_SubscriberCallback)->ArgName("window")->Arg(64)->UseRealTime();
BENCHMARK(BM_BareRecvfrom)->ArgName("window")->Arg(64)->UseRealTime();
BENCHMARK(BM_EightPortSubscribers)->UseRealTime();
BENCHMARK(BM_EightPortBareRecvfrom)->UseRealTime();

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
