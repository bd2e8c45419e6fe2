/*
 * Formats value changes as VCD text in memory and passes them to the output file on flush(). The
 * first change(), announce() or close() writes the header from the signals declared so far, so
 * declare() calls must come before. Announced changes wait in a queue sorted by time, then by
 * order of arrival, and change() and close() first write those that are due. New values go out
 * through write(), which drops repeats and adds a time stamp when the tick moves.
 */
#include "host/trace/vcd.h"

#include <stdexcept>

namespace sim::host {

namespace {
// Identifier codes: printable characters from '!' on, more than one when needed.
std::string code_of(std::size_t n) {
  // Digits in base 94, lowest first: 0 gives "!", 93 gives "~", and 94 gives "!" followed by the
  // character after it.
  constexpr int kFirst = 33, kCount = 94;
  std::string s;
  do {
    s += static_cast<char>(kFirst + n % kCount);
    n /= kCount;
  } while (n);
  return s;
}

constexpr struct {
  const char* unit;
  Time length;
} kUnits[] = {{"s", kSecond}, {"ms", kMillisecond}, {"us", kMicrosecond}, {"ns", kNanosecond}, {"ps", kPicosecond}};

// The value's bits from the highest, leading zeros left out when `short_form`.
std::string binary(std::uint32_t v, unsigned width, bool short_form) {
  std::string bits;
  for (int b = static_cast<int>(width) - 1; b >= 0; --b) {
    bool one = v >> b & 1;
    // The lowest bit is always kept, so zero still has a digit: 5 in 8 bits is "101" short and
    // "00000101" in full.
    if (short_form && bits.empty() && !one && b > 0) continue;
    bits += one ? '1' : '0';
  }
  return bits;
}

std::string timescale_text(Time t) {
  for (const auto& u : kUnits)
    for (Time n : {1, 10, 100})
      if (t == n * u.length) return std::to_string(n) + u.unit;
  return "1ns";
}
}  // namespace

std::optional<Time> VcdWriter::timescale(const std::string& text) {
  for (const auto& u : kUnits)
    for (Time n : {1, 10, 100})
      if (text == std::to_string(n) + u.unit) return n * u.length;
  return std::nullopt;
}

VcdWriter::VcdWriter(const std::string& path, Options options)
    : out_(std::make_unique<OutputStream>(path)), options_(options) {
  cookie_io_functions_t io{};
  io.write = &VcdWriter::take;
  // The stream has only a write callback, so fclose() leaves the output file alone; close() closes
  // that itself.
  f_ = ::fopencookie(this, "w", io);
  if (!f_) throw std::runtime_error(path + ": cannot write the value-change dump");
}

ssize_t VcdWriter::take(void* self, const char* data, std::size_t n) {
  static_cast<VcdWriter*>(self)->pending_.append(data, n);
  return static_cast<ssize_t>(n);
}

// Only between lines: pending_ then ends with a whole one.
void VcdWriter::flush() {
  // stdio may call take() in the middle of a line when its buffer fills. Emptying the buffer first
  // makes pending_ end where the last line does.
  std::fflush(f_);
  if (!pending_.empty()) out_->write(pending_.data(), pending_.size());
  pending_.clear();
}

void VcdWriter::keep_up(Time now) {
  if (!f_ || now < flushed_at_ + kFlushPeriod) return;
  flushed_at_ = now;
  flush();
}

VcdWriter::~VcdWriter() {
  // After an explicit close() f_ is null and nothing is written twice.
  if (f_) close(last_);
}

int VcdWriter::declare(const std::string& scope, const std::string& name, unsigned width, std::uint32_t initial) {
  Signal s{scope, name, {}, width, initial};
  // codes_ runs on over all signals, so identifiers stay unique; a split 8-bit signal uses up
  // eight.
  std::size_t codes = width == 1 || options_.whole_vectors ? 1 : width;
  for (std::size_t i = 0; i < codes; ++i) s.codes.push_back(code_of(codes_++));
  signals_.push_back(s);
  return static_cast<int>(signals_.size() - 1);
}

// A signal's value as VCD lines: those of the bits that differ from `old`, or all of them.
void VcdWriter::put(const Signal& s, std::uint32_t v, std::optional<std::uint32_t> old) {
  // A vector is written whole, and `old` only selects the short form. Split signals write just the
  // changed bits: from 5 to 6, bits 0 and 1.
  if (s.codes.size() == 1 && s.width > 1) {
    std::fprintf(f_, "b%s %s\n", binary(v, s.width, old.has_value()).c_str(), s.codes[0].c_str());
    return;
  }
  for (std::size_t b = 0; b < s.codes.size(); ++b)
    if (!old || (*old >> b & 1) != (v >> b & 1)) std::fprintf(f_, "%u%s\n", v >> b & 1, s.codes[b].c_str());
}

void VcdWriter::header() {
  started_ = true;
  std::fprintf(f_, "$version s3cev40-sim $end\n$timescale %s $end\n", timescale_text(options_.timescale).c_str());
  std::fprintf(f_, "$scope module board $end\n");
  for (const Signal& s : signals_) {
    std::string name = s.scope + "." + s.name;
    if (s.codes.size() > 1)
      for (std::size_t b = 0; b < s.codes.size(); ++b)
        std::fprintf(f_, "$var wire 1 %s %s[%zu] $end\n", s.codes[b].c_str(), name.c_str(), b);
    else if (s.width == 1)
      std::fprintf(f_, "$var wire 1 %s %s $end\n", s.codes[0].c_str(), name.c_str());
    else
      std::fprintf(f_, "$var wire %u %s %s [%u:0] $end\n", s.width, s.codes[0].c_str(), name.c_str(), s.width - 1);
  }
  std::fprintf(f_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (const Signal& s : signals_) put(s, s.value, std::nullopt);
  std::fprintf(f_, "$end\n");
  // The header already wrote "#0", so changes within tick 0 need no stamp of their own.
  stamped_ = true;
  stamp_ = 0;
}

void VcdWriter::write(int signal, Time at, std::uint32_t value) {
  Signal& s = signals_[static_cast<std::size_t>(signal)];
  // Bits beyond the width are cut before the comparison, so they cannot pass for a change. Width
  // 32 is left out because shifting by 32 is undefined.
  if (s.width < 32) value &= (1u << s.width) - 1;
  if (value == s.value) return;
  std::uint32_t old = s.value;
  s.value = value;
  if (at < last_) at = last_;  // never back in time
  last_ = at;
  // Division rounds down: at a timescale of 1us, a change at 1500ns falls in tick 1.
  std::uint64_t t = at / options_.timescale;
  if (!stamped_ || t != stamp_) {
    std::fprintf(f_, "#%llu\n", static_cast<unsigned long long>(t));
    stamp_ = t;
    stamped_ = true;
  }
  put(s, value, old);
}

void VcdWriter::flush_ahead(Time upto) {
  while (!ahead_.empty() && ahead_.top().at <= upto) {
    Ahead a = ahead_.top();
    ahead_.pop();
    write(a.signal, a.at, a.value);
  }
}

void VcdWriter::change(int signal, Time at, std::uint32_t value) {
  if (!f_) return;
  if (!started_) header();
  // Announced changes due at or before this time must go first, or write() would move them up to
  // it.
  flush_ahead(at);
  write(signal, at, value);
  keep_up(at);
}

void VcdWriter::announce(int signal, Time at, std::uint32_t value) {
  if (!f_) return;
  if (!started_) header();
  ahead_.push({at, seq_++, signal, value});
}

void VcdWriter::close(Time end) {
  if (!f_) return;
  if (!started_) header();
  // Changes announced for after `end` are never written.
  flush_ahead(end);
  if (end / options_.timescale > stamp_)
    std::fprintf(f_, "#%llu\n", static_cast<unsigned long long>(end / options_.timescale));
  flush();
  std::fclose(f_);
  f_ = nullptr;
  out_->close();
}

}  // namespace sim::host
