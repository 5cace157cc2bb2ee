#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace tallowin {

// Redirects a standard stream into a string for the lifetime of the object. Writes may come from
// a receive thread, so the text is guarded and a test can wait for a line to appear.
class StreamCapture {
 public:
  explicit StreamCapture(std::ostream& stream) : stream_(stream) {
    stream_.flush();
    previous_ = stream_.rdbuf(&buffer_);
  }
  ~StreamCapture() { stream_.rdbuf(previous_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  std::string Text() {
    std::lock_guard<std::mutex> lock(buffer_.mutex);
    return buffer_.text;
  }

  // True once `needle` is in the text; false if it has not appeared after a generous wait.
  bool WaitFor(const std::string& needle) {
    std::unique_lock<std::mutex> lock(buffer_.mutex);
    return buffer_.changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return buffer_.text.find(needle) != std::string::npos; });
  }

 private:
  struct Buffer : std::streambuf {
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      {
        std::lock_guard<std::mutex> lock(mutex);
        text.append(s, static_cast<std::size_t>(n));
      }
      changed.notify_all();
      return n;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
  };

  std::ostream& stream_;
  Buffer buffer_;
  std::streambuf* previous_ = nullptr;
};

}  // namespace tallowin
