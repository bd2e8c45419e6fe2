#include "host/trace/vcd.h"

#include <map>
#include <stdexcept>

namespace sim::host {

namespace {
// Identifier codes: printable characters from '!' on, more than one when needed.
std::string code_of(std::size_t n) {
  constexpr int kFirst = 33, kCount = 94;
  std::string s;
  do {
    s += static_cast<char>(kFirst + n % kCount);
    n /= kCount;
  } while (n);
  return s;
}
}  // namespace

VcdWriter::VcdWriter(const std::string& path) : out_(std::make_unique<OutputStream>(path)) {
  cookie_io_functions_t io{};
  io.write = &VcdWriter::take;
  f_ = ::fopencookie(this, "w", io);
  if (!f_) throw std::runtime_error(path + ": cannot write the value-change dump");
}

ssize_t VcdWriter::take(void* self, const char* data, std::size_t n) {
  static_cast<VcdWriter*>(self)->pending_.append(data, n);
  return static_cast<ssize_t>(n);
}

// Only between lines: pending_ then ends with a whole one.
void VcdWriter::flush() {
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
  if (f_) close(last_);
}

int VcdWriter::declare(const std::string& scope, const std::string& name, unsigned width, std::uint32_t initial) {
  signals_.push_back({scope, name, code_of(signals_.size()), width, initial});
  return static_cast<int>(signals_.size() - 1);
}

void VcdWriter::header() {
  started_ = true;
  std::fprintf(f_, "$version s3cev40-sim $end\n$timescale 1ns $end\n");
  // Scopes in the order first declared.
  std::vector<std::string> scopes;
  std::map<std::string, std::vector<const Signal*>> by_scope;
  for (const Signal& s : signals_) {
    if (!by_scope.count(s.scope)) scopes.push_back(s.scope);
    by_scope[s.scope].push_back(&s);
  }
  std::fprintf(f_, "$scope module board $end\n");
  for (const std::string& sc : scopes) {
    std::fprintf(f_, "$scope module %s $end\n", sc.c_str());
    for (const Signal* s : by_scope[sc]) {
      if (s->width == 1) std::fprintf(f_, "$var wire 1 %s %s $end\n", s->code.c_str(), s->name.c_str());
      else std::fprintf(f_, "$var wire %u %s %s [%u:0] $end\n", s->width, s->code.c_str(), s->name.c_str(), s->width - 1);
    }
    std::fprintf(f_, "$upscope $end\n");
  }
  std::fprintf(f_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    const Signal& s = signals_[i];
    std::uint32_t v = s.value;
    if (s.width == 1) {
      std::fprintf(f_, "%u%s\n", v & 1, s.code.c_str());
    } else {
      std::string bits;
      for (int b = static_cast<int>(s.width) - 1; b >= 0; --b) bits += (v >> b & 1) ? '1' : '0';
      std::fprintf(f_, "b%s %s\n", bits.c_str(), s.code.c_str());
    }
  }
  std::fprintf(f_, "$end\n");
  stamped_ = true;
  stamp_ = 0;
}

void VcdWriter::write(int signal, Time at, std::uint32_t value) {
  Signal& s = signals_[static_cast<std::size_t>(signal)];
  if (s.width < 32) value &= (1u << s.width) - 1;
  if (value == s.value) return;
  s.value = value;
  if (at < last_) at = last_;  // never back in time
  last_ = at;
  std::uint64_t t = at / kTimescale;
  if (!stamped_ || t != stamp_) {
    std::fprintf(f_, "#%llu\n", static_cast<unsigned long long>(t));
    stamp_ = t;
    stamped_ = true;
  }
  if (s.width == 1) {
    std::fprintf(f_, "%u%s\n", value & 1, s.code.c_str());
    return;
  }
  std::string bits;
  bool lead = true;
  for (int b = static_cast<int>(s.width) - 1; b >= 0; --b) {
    bool one = value >> b & 1;
    if (lead && !one && b > 0) continue;  // leading zeros may go
    lead = false;
    bits += one ? '1' : '0';
  }
  std::fprintf(f_, "b%s %s\n", bits.c_str(), s.code.c_str());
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
  flush_ahead(end);
  if (end / kTimescale > stamp_) std::fprintf(f_, "#%llu\n", static_cast<unsigned long long>(end / kTimescale));
  flush();
  std::fclose(f_);
  f_ = nullptr;
  out_->close();
}

}  // namespace sim::host
