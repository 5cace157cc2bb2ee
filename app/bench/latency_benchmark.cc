// How long a tracker packet takes to show in the outgoing message, beside the frame period, on
// the real studio: its window loop on the main thread, its receive threads, a calibrated body.
// Each iteration sends one packet that turns the left ankle tracker (id 6, the only body tracker
// then sending) and waits for the first message whose left ankle differs from the one before;
// the frame period is the time between two messages. Needs a display and the studio's ports:
// run it under xvfb-run in a private network (scripts/private-network.sh).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bench/calibrated_session.h"
#include "app/tests/udp_helpers.h"
#include "app/tracker_server.h"
#include "gfx/viewer.h"
#include "load/tracker_traffic.h"

namespace tallowin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t kTrackerId = 6;
constexpr std::uint16_t kTrackerPort = 30016;
constexpr std::size_t kAnkleElement = 1;  // elements are ids 3, 6, 7

testing::BoundUdpPort* messages = nullptr;
// Across runs of the benchmark too, so that each packet differs from the one shown last.
std::uint32_t packets_sent = 0;  // set in main before the benchmarks run

// The left ankle's published quaternion (w, x, y, z), or nothing without a message.
std::optional<Eigen::Vector4d> NextAnkleQuaternion() {
  const std::optional<std::string> text = messages->Receive(std::chrono::seconds(1));
  if (!text) return std::nullopt;
  const nlohmann::json message = nlohmann::json::parse(*text, nullptr, false);
  if (message.is_discarded()) return std::nullopt;
  const nlohmann::json& q = message["trackers"][kAnkleElement]["q"];
  return Eigen::Vector4d(q[0].get<double>(), q[1].get<double>(), q[2].get<double>(),
                         q[3].get<double>());
}

void BM_PacketToMessage(benchmark::State& state) {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(kTrackerPort);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<Eigen::Vector4d> shown = NextAnkleQuaternion();
  for (auto _ : state) {
    // Two orientations in turn, so that every packet changes the ankle.
    const Eigen::Quaterniond q = bench::Worn(kTrackerId) * Turn(packets_sent % 2 == 0 ? 20.0 : 40.0,
                                                                Eigen::Vector3d::UnitX());
    const std::vector<std::uint8_t> packet = load::TrackerPacket(
        kTrackerId, ++packets_sent, static_cast<float>(q.w()), static_cast<float>(q.x()),
        static_cast<float>(q.y()), static_cast<float>(q.z()));
    messages->Drain();
    const auto sent = Clock::now();
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
           sizeof(peer));
    // A packet that the studio never shows ends the run rather than hanging it.
    const auto give_up = sent + std::chrono::seconds(1);
    std::optional<Eigen::Vector4d> now_shown;
    do {
      now_shown = NextAnkleQuaternion();
    } while (now_shown && shown && (*now_shown - *shown).norm() < 1e-9 && Clock::now() < give_up);
    if (!now_shown || Clock::now() >= give_up) {
      state.SkipWithError("the packet never showed in a message");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
    shown = now_shown;
  }
  close(fd);
}
BENCHMARK(BM_PacketToMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FramePeriod(benchmark::State& state) {
  messages->Drain();
  if (!messages->Receive(std::chrono::seconds(1))) state.SkipWithError("no message");
  auto last = Clock::now();
  for (auto _ : state) {
    if (!messages->Receive(std::chrono::seconds(1))) {
      state.SkipWithError("no message");
      break;
    }
    const auto now = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(now - last).count());
    last = now;
  }
}
BENCHMARK(BM_FramePeriod)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace tallowin

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tallowin::bench::StudioFolder folder;
  if (!folder.ok) return 1;
  tallowin::testing::BoundUdpPort messages(30030);
  if (!messages.bound()) return 1;
  tallowin::messages = &messages;
  tallowin::TrackerServer studio(folder.config);
  tallowin::bench::Calibrate(studio);
  // The window loop must own the main thread; the benchmarks run beside it and close the
  // window when they are done.
  std::thread runner([] {
    benchmark::RunSpecifiedBenchmarks();
    tallowin::gfx::Viewer::RequestCloseFromSignal();
  });
  studio.Run();
  runner.join();
  benchmark::Shutdown();
  return 0;
}
