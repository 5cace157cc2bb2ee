#include "net/subscriber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/tests/free_port.h"
#include "net/tests/stream_capture.h"
#include "net/udp_socket.h"

namespace tallowin {
namespace {

constexpr int kBufferSize = 1024;
using Bytes = std::vector<std::uint8_t>;

// Copies every buffer the subscriber hands over, whole, and lets the test wait for them.
class Collector {
 public:
  SubscriberCallback Callback() {
    return [this](std::uint8_t* buffer) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        buffers_.emplace_back(buffer, buffer + kBufferSize);
      }
      arrived_.notify_all();
    };
  }

  bool WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return buffers_.size() >= count; });
  }

  std::vector<Bytes> Buffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> buffers_;
};

// What a callback must see for a datagram: its bytes, then zeros to the end of the buffer.
Bytes InBuffer(const Bytes& datagram) {
  Bytes expected(kBufferSize, 0);
  std::copy(datagram.begin(), datagram.end(), expected.begin());
  return expected;
}

Bytes Pattern(int size, std::uint8_t first) {
  Bytes bytes(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i % 200);
  return bytes;
}

// Runs `action` on a helper thread and ends the whole test run if it has not returned after a
// generous wait, so that a stop that hangs fails instead of blocking the suite.
template <typename Action>
void WithWatchdog(Action action) {
  std::promise<void> done;
  std::thread worker([&] {
    action();
    done.set_value();
  });
  if (done.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::cerr << "watchdog: the subscriber did not stop\n";
    std::abort();
  }
  worker.join();
}

struct LeadIn {
  int size;
  bool delivered;
};

std::ostream& operator<<(std::ostream& out, const LeadIn& lead_in) {
  return out << lead_in.size << " bytes, " << (lead_in.delivered ? "delivered" : "dropped");
}

class SubscriberDeliveryTest : public testing::TestWithParam<LeadIn> {};

// A first datagram of the given size, then a 35-byte one. The second must arrive with the rest
// of the buffer zero, whatever came before it, and nothing else may arrive.
TEST_P(SubscriberDeliveryTest, DeliversWholeDatagramsOnAZeroedBuffer) {
  const LeadIn lead_in = GetParam();
  const std::uint16_t port = FreeUdpPort();
  Collector collector;
  auto subscriber = std::make_unique<Subscriber>(port, kBufferSize);
  subscriber->SetCallback(collector.Callback());
  subscriber->Start();

  UdpSocket sender;
  const Bytes first = Pattern(lead_in.size, 0x41);
  const Bytes second = Pattern(35, 0x61);
  sender.SendTo(Loopback(port), first.data(), lead_in.size);
  if (lead_in.delivered) {
    ASSERT_TRUE(collector.WaitForCount(1));
  }
  sender.SendTo(Loopback(port), second.data(), 35);
  const std::size_t count = lead_in.delivered ? 2 : 1;
  ASSERT_TRUE(collector.WaitForCount(count));
  subscriber.reset();

  std::vector<Bytes> expected;
  if (lead_in.delivered) expected.push_back(InBuffer(first));
  expected.push_back(InBuffer(second));
  EXPECT_EQ(collector.Buffers(), expected);
}

INSTANTIATE_TEST_SUITE_P(LeadIns, SubscriberDeliveryTest,
                         testing::Values(LeadIn{0, false},       // empty: no callback
                                         LeadIn{1024, true},     // fills the buffer exactly
                                         LeadIn{1025, false},    // one byte too long: dropped
                                         LeadIn{65507, false}),  // largest UDP datagram
                         [](const testing::TestParamInfo<LeadIn>& info) {
                           return "LeadIn" + std::to_string(info.param.size);
                         });

TEST(SubscriberTest, PrintsLifecycleMessages) {
  const std::uint16_t port = FreeUdpPort();
  const std::string p = std::to_string(port);
  StreamCapture out(std::cout);
  Subscriber subscriber(port, kBufferSize);
  EXPECT_EQ(out.Text(), "socket created!\nsocket bind to port: " + p + "\n");
  subscriber.Start();
  EXPECT_TRUE(out.WaitFor("subscriber running, port: " + p + "\n"));
  subscriber.Stop();
}

TEST(SubscriberTest, WithoutCallbackPrintsTextUpToTheFirstZeroByte) {
  const struct {
    std::string datagram;
    std::string printed;
  } cases[] = {
      {"abcde", "abcde"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string(kBufferSize, 'x'), std::string(kBufferSize, 'x')},  // no zero byte at all
  };
  const std::uint16_t port = FreeUdpPort();
  StreamCapture out(std::cout);
  Subscriber subscriber(port, kBufferSize);
  subscriber.Start();
  UdpSocket sender;
  for (const auto& c : cases) {
    sender.SendTo(Loopback(port), c.datagram.data(), static_cast<int>(c.datagram.size()));
    EXPECT_TRUE(out.WaitFor("received data: " + c.printed + "\n")) << out.Text();
  }
}

// Stop must cut a waiting receive short, also when it lands before the receive thread has got
// as far as the receive; destruction of an unstopped subscriber stops it the same way.
TEST(SubscriberTest, StopsPromptlyWithoutTraffic) {
  const std::uint16_t port = FreeUdpPort();
  StreamCapture out(std::cout);
  for (const bool explicit_stop : {true, false}) {
    for (int round = 0; round < 50; ++round) {
      auto subscriber = std::make_unique<Subscriber>(port, kBufferSize);
      subscriber->SetCallback([](std::uint8_t*) { ADD_FAILURE() << "no datagram was sent"; });
      subscriber->Start();
      WithWatchdog([&] {
        if (explicit_stop) subscriber->Stop();
        subscriber.reset();
      });
    }
  }
}

// A callback that is running when Stop() comes finishes; a datagram queued behind it is not
// handed on.
TEST(SubscriberTest, StopLetsTheRunningCallbackFinishAndDeliversNothingMore) {
  const std::uint16_t port = FreeUdpPort();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto subscriber = std::make_unique<Subscriber>(port, kBufferSize);
  subscriber->SetCallback([&](std::uint8_t*) {
    if (calls.fetch_add(1) == 0) {
      entered.set_value();
      released.wait();
    }
  });
  subscriber->Start();
  UdpSocket sender;
  sender.SendTo(Loopback(port), "first", 5);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  sender.SendTo(Loopback(port), "second", 6);
  subscriber->Stop();
  release.set_value();
  WithWatchdog([&] { subscriber.reset(); });
  EXPECT_EQ(calls.load(), 1);
}

TEST(SubscriberTest, StopBeforeStartAndDestructionWithoutStartReturn) {
  const std::uint16_t port = FreeUdpPort();
  StreamCapture out(std::cout);
  WithWatchdog([&] {
    { Subscriber never_started(port, kBufferSize); }
    Subscriber stopped_first(port, kBufferSize);
    stopped_first.Stop();
    stopped_first.Start();
  });
}

}  // namespace
}  // namespace tallowin
