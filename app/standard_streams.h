#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

#include "app/console.h"

namespace tallowin {

// A stream buffer that hands whole lines to a Console, so that `stream << ...` never waits for
// the reader of the console's file descriptor: the console queues each line, drops and counts
// what does not fit while the reader lags, and says the count once it reads again.
//
// Each thread's text is collected apart and queued line by line as each line ends, so lines of
// two threads never mix and each thread's lines keep their order. A line without its end (a
// warning that the next output continues) is held until the line ends, or until Close or
// destruction queues it as it stands; a held line longer than `max_held_bytes` is queued as it
// stands too, so that text without line ends cannot grow without bound. Flushing (std::flush,
// std::endl) only marks the stream as written: it neither waits nor releases a held line.
//
// Threads: any number of threads may write through it at once (one mutex, held only to collect
// and queue; the console never writes under it). Close may run at any time, also while others
// write (the exit hook of StandardStreams calls it); destruction runs on the owner's thread once
// no stream writes through the buffer any more.
class ConsoleStreamBuffer : public std::streambuf {
 public:
  explicit ConsoleStreamBuffer(Console& console, std::size_t max_held_bytes = 16 * 1024);
  ~ConsoleStreamBuffer() override;
  ConsoleStreamBuffer(const ConsoleStreamBuffer&) = delete;
  ConsoleStreamBuffer& operator=(const ConsoleStreamBuffer&) = delete;

  // Queues every thread's unfinished line as it stands.
  void Close();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  Console& console_;
  const std::size_t max_held_bytes_;
  std::mutex mutex_;
  // Per writing thread, the text of its line so far; no entry while it has none.
  std::map<std::thread::id, std::string> held_;
};

// Standard output and standard error of the running studio through consoles of their own, for
// the lifetime of the object: std::cout and std::cerr get ConsoleStreamBuffers over a console on
// each stream's file descriptor, so that no thread ever waits for a terminal that is paused or a
// pipe that nobody reads, and lines reach a file or a pipe as they are printed. What was printed
// before construction is written out first, so each stream keeps its order.
//
// Text written with C stdio (printf, or a library writing to `stdout` or `stderr`) does not pass
// through it.
//
// A process that ends with std::exit while the object lives (a socket failure of the running
// studio) still writes out what was printed, its last message included: an exit hook queues the
// held partial lines and waits for each console at most its close time-out.
//
// Threads: construction and destruction on the main thread, while no other thread prints (before
// the server's threads start, after they have been joined): they swap the streams' buffers.
// Between them any thread may print to std::cout and std::cerr. Destruction restores the previous
// buffers, queues held partial lines and closes both consoles, each waiting for a stalled reader
// at most its close time-out. At most one object lives at a time.
class StandardStreams {
 public:
  struct Options {
    Console::Options out{STDOUT_FILENO};
    Console::Options err{STDERR_FILENO};
  };

  // `err_console`, when given, takes std::cerr's lines instead of a console of the object's own,
  // so that standard error keeps one order with what its owner writes there directly; it is
  // held, and closed with its last holder.
  explicit StandardStreams(Options options, std::shared_ptr<Console> err_console = nullptr);
  StandardStreams() : StandardStreams(Options{}) {}
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

 private:
  // The exit hook's work: held lines queued, both consoles given their close time-out.
  void FlushAtExit();

  const std::chrono::milliseconds out_close_timeout_;
  const std::chrono::milliseconds err_close_timeout_;
  // Consoles first: the buffers queue into them up to their own destruction.
  Console out_console_;
  std::shared_ptr<Console> err_console_;
  ConsoleStreamBuffer out_buffer_;
  ConsoleStreamBuffer err_buffer_;
  std::streambuf* previous_out_ = nullptr;
  std::streambuf* previous_err_ = nullptr;
};

}  // namespace tallowin
