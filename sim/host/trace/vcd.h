#pragma once
// A value-change dump (IEEE 1364 VCD) in virtual time, as GTKWave, sigrok
// and PulseView read it: one scope, each signal named with its block
// ("leds.left"), so that a reader that drops scopes keeps the full name, and
// a signal of several bits split into one signal per bit ("intc.intpnd[3]")
// unless whole vectors are asked for (sigrok reads no vectors). A coarser
// timescale makes a smaller dump (sigrok makes a sample of each tick); a
// change shorter than a tick may not show then.
// Signals are declared first; changes come in time order, except those
// announced ahead (a UART frame's bits, known when the frame starts), which
// wait in a queue until time reaches them. What is written reaches the file
// in whole lines at least once a second of virtual time, so a dump cut short
// (the program killed) is readable up to there.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "core/time.h"

namespace sim::host {

struct VcdOptions {
  Time timescale = kNanosecond;  // 1, 10 or 100 of s, ms, us, ns or ps
  bool whole_vectors = false;
};

class VcdWriter {
 public:
  static constexpr Time kFlushPeriod = kSecond;

  using Options = VcdOptions;
  // "1ns", "10us", ...: the timescale it writes, or nullopt for one VCD has not.
  static std::optional<Time> timescale(const std::string& text);

  // Throws std::runtime_error when the file cannot be written.
  explicit VcdWriter(const std::string& path, Options options = {});
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // Before the first change: a signal in `scope` of `width` bits, with its
  // value at time 0. Returns its handle.
  int declare(const std::string& scope, const std::string& name, unsigned width, std::uint32_t initial);
  // The signal takes `value` at `at` (never before a change already written).
  void change(int signal, Time at, std::uint32_t value);
  // The same, for a time that may lie ahead of other changes still to come.
  void announce(int signal, Time at, std::uint32_t value);
  // Writes what is due up to `end`, the dump's last time, and closes the file.
  void close(Time end);
  // What is written so far to the file, when a flush period has passed since the last.
  void keep_up(Time now);
  // False once the file could not be written; error() says why, naming it.
  bool ok() const { return out_->ok(); }
  const std::string& error() const { return out_->error(); }
  // Time of the last change written.
  Time last() const { return last_; }

 private:
  struct Signal {
    std::string scope, name;
    std::vector<std::string> codes;  // one, or one per bit from bit 0
    unsigned width;
    std::uint32_t value;
  };
  struct Ahead {
    Time at;
    std::uint64_t seq;
    int signal;
    std::uint32_t value;
    bool operator>(const Ahead& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  void header();
  void flush_ahead(Time upto);
  void write(int signal, Time at, std::uint32_t value);
  void put(const Signal& s, std::uint32_t v, std::optional<std::uint32_t> old);
  void flush();
  static ssize_t take(void* self, const char* data, std::size_t n);

  // Lines are put together through f_ into pending_ and reach the file whole.
  std::unique_ptr<OutputStream> out_;
  Options options_;
  std::size_t codes_ = 0;
  std::string pending_;
  Time flushed_at_ = 0;
  std::FILE* f_ = nullptr;
  std::vector<Signal> signals_;
  bool started_ = false;
  Time last_ = 0;
  std::uint64_t stamp_ = 0;  // the last "#t" written
  bool stamped_ = false;
  std::uint64_t seq_ = 0;
  std::priority_queue<Ahead, std::vector<Ahead>, std::greater<Ahead>> ahead_;
};

}  // namespace sim::host
