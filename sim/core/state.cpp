/*
 * Moves values between models and a byte buffer, in a direction fixed at construction: a writer
 * appends to out_, a reader copies from in_ at pos_. Reads check the bytes left before they move
 * pos_, so it never passes the end, and bad data throws StateError. Sections wrap what their body
 * moves in a name and a length.
 */
#include "core/state.h"

#include <sstream>

namespace sim {

StateIo::StateIo() = default;

StateIo::StateIo(const std::vector<std::uint8_t>& bytes) : in_(&bytes) {}

void StateIo::need(std::size_t n) const {
  if (in_->size() - pos_ < n) throw StateError("snapshot truncated");
}

void StateIo::raw(void* p, std::size_t n) {
  if (n == 0) return;
  if (!loading()) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
    return;
  }
  need(n);
  std::memcpy(p, in_->data() + pos_, n);
  pos_ += n;
}

std::uint64_t StateIo::size(std::uint64_t n) {
  item(n);
  // Every item takes at least a byte: a count beyond what is left is damage.
  if (loading() && n > in_->size() - pos_) throw StateError("snapshot damaged: a count of " + std::to_string(n));
  return n;
}

void StateIo::item(std::string& s) {
  std::uint64_t n = size(s.size());
  if (loading()) {
    need(static_cast<std::size_t>(n));
    s.assign(reinterpret_cast<const char*>(in_->data() + pos_), static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return;
  }
  out_.insert(out_.end(), s.begin(), s.end());
}

void StateIo::item(std::mt19937_64& rng) {
  std::string text;
  if (!loading()) {
    std::ostringstream os;
    os << rng;
    text = os.str();
  }
  item(text);
  if (!loading()) return;
  std::istringstream is(text);
  is >> rng;
  if (!is) throw StateError("snapshot damaged: a random generator's state");
}

void StateIo::section(const std::string& name, const std::function<void()>& body) {
  std::string n = name;
  item(n);
  if (loading() && n != name) throw StateError("snapshot has part `" + n + "` where `" + name + "` belongs");
  // The length goes out as 0 and is patched once the body's size is known. In a fresh buffer, part
  // `ab` with one 32-bit field has its length at offset 10 and its body at 18, and the length
  // becomes 4.
  std::uint64_t length = 0;
  // An offset, not a pointer, since the body's appends may move the buffer.
  std::size_t at = loading() ? pos_ : out_.size();
  item(length);
  std::size_t start = loading() ? pos_ : out_.size();
  if (loading()) {
    need(static_cast<std::size_t>(length));
    body();
    if (pos_ - start != length) throw StateError("snapshot part `" + name + "` is of another layout");
    return;
  }
  body();
  length = out_.size() - start;
  std::memcpy(out_.data() + at, &length, sizeof length);
}

}  // namespace sim
