/*
 * Routes std::cout and std::cerr into Consoles. ConsoleStreamBuffer collects each thread's text in
 * held_ under one mutex and hands each finished line to Console::Write. StandardStreams owns the
 * consoles and buffers, swaps the buffers into the streams, and registers an exit hook that queues
 * held text and flushes both consoles.
 */
#include "app/standard_streams.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace tallowin {

ConsoleStreamBuffer::ConsoleStreamBuffer(Console& console, std::size_t max_held_bytes)
    : console_(console), max_held_bytes_(max_held_bytes) {}

ConsoleStreamBuffer::~ConsoleStreamBuffer() { Close(); }

void ConsoleStreamBuffer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each held line goes out as it stands, even without a line end; the clear then drops the
  // moved-from entries.
  for (auto& [thread, text] : held_) console_.Write(std::move(text));
  held_.clear();
}

// No put area is ever set, so every character a stream writes arrives here or in xsputn, under
// the lock.
ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  xsputn(&character, 1);
  return c;
}

std::streamsize ConsoleStreamBuffer::xsputn(const char* text, std::streamsize count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& line = held_[std::this_thread::get_id()];
  for (std::streamsize i = 0; i < count; ++i) {
    line.push_back(text[i]);
    // With the default 16384, 20000 bytes without a newline give one 16384-byte write and leave
    // 3616 held.
    if (text[i] == '\n' || line.size() >= max_held_bytes_) {
      console_.Write(std::move(line));
      line.clear();
    }
  }
  // Erasing the empty entry keeps held_ limited to threads that have unfinished text.
  if (line.empty()) held_.erase(std::this_thread::get_id());
  return count;
}

int ConsoleStreamBuffer::sync() { return 0; }

namespace {

// The live object, for the exit hook; null when there is none.
std::atomic<StandardStreams*> live_streams{nullptr};

}  // namespace

StandardStreams::StandardStreams(Options options, std::shared_ptr<Console> err_console)
    : out_close_timeout_(options.out.close_timeout),
      err_close_timeout_(options.err.close_timeout),
      out_console_(options.out),
      err_console_(err_console ? std::move(err_console) : std::make_shared<Console>(options.err)),
      out_buffer_(out_console_),
      err_buffer_(*err_console_) {
  // What the start-up printed goes out before anything queued: std::cout shares C stdio's buffer.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // rdbuf returns the buffer it replaces, which the destructor restores.
  previous_out_ = std::cout.rdbuf(&out_buffer_);
  previous_err_ = std::cerr.rdbuf(&err_buffer_);
  // The function-local static registers the hook only once per process; the hook reaches whichever
  // object is live through live_streams.
  static const bool hook_installed = std::atexit([] {
                                       if (StandardStreams* streams = live_streams.load())
                                         streams->FlushAtExit();
                                     }) == 0;
  (void)hook_installed;
  live_streams.store(this);
}

StandardStreams::~StandardStreams() {
  // Cleared first, so that an exit hook running from here on skips this object.
  live_streams.store(nullptr);
  std::cout.rdbuf(previous_out_);
  std::cerr.rdbuf(previous_err_);
}

void StandardStreams::FlushAtExit() {
  // The buffers close before the consoles flush, so held partial lines are queued and included in
  // the flush.
  out_buffer_.Close();
  err_buffer_.Close();
  out_console_.Flush(out_close_timeout_);
  err_console_->Flush(err_close_timeout_);
}

}  // namespace tallowin
