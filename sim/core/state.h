#pragma once
// A model's state as one list, read and written by the same code: a model
// names its fields once, `io(a, b, c)`, next to its register table, and the
// snapshot both writes and restores them from that list. Each model's part
// is a section of its own with its length, so that a file of another layout
// is refused instead of read askew. Restoring sets values as they were, with
// no listeners called and no events fired.
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/time.h"

namespace sim {

class Event;

// A state that cannot be read back: truncated, of another layout, foreign.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StateIo;

template <typename T>
concept HasState = requires(T& t, StateIo& io) { t.state(io); };

class StateIo {
 public:
  // Writes into a fresh buffer.
  StateIo();
  // Reads from `bytes`, which must outlive it.
  explicit StateIo(const std::vector<std::uint8_t>& bytes);

  bool loading() const { return in_ != nullptr; }
  const std::vector<std::uint8_t>& bytes() const { return out_; }
  // Whether a reader took every byte.
  bool at_end() const { return !in_ || pos_ == in_->size(); }

  // A named part; a reader checks the name and that the body took exactly its length.
  void section(const std::string& name, const std::function<void()>& body);

  template <typename... T>
  void operator()(T&... items) {
    (item(items), ...);
  }

  template <typename T>
    requires(std::is_trivially_copyable_v<T> && !HasState<T>)
  void item(T& v) {
    raw(&v, sizeof v);
  }
  template <HasState T>
  void item(T& v) {
    v.state(*this);
  }
  void item(std::string& s);
  void item(std::mt19937_64& rng);
  template <typename T>
  void item(std::vector<T>& v) {
    sequence(v);
  }
  template <typename T>
  void item(std::deque<T>& v) {
    sequence(v);
  }
  template <typename T, std::size_t N>
    requires(!std::is_trivially_copyable_v<std::array<T, N>> || HasState<T>)
  void item(std::array<T, N>& a) {
    for (T& x : a) item(x);
  }
  template <typename T>
  void item(std::optional<T>& o) {
    bool has = o.has_value();
    item(has);
    if (loading()) o.reset();
    if (!has) return;
    if (loading()) o.emplace();
    item(*o);
  }

  // Events read back wait here until every part is in, then are armed again
  // in the order they were armed (see Scheduler::state).
  struct Rearm {
    Event* event;
    Time at;
    std::uint64_t order;
  };
  std::vector<Rearm>& rearms() { return rearms_; }

  // Bytes as they stand, for SDRAM.
  void raw(void* p, std::size_t n);
  std::uint64_t size(std::uint64_t n);

 private:
  template <typename C>
  void sequence(C& c) {
    std::uint64_t n = size(c.size());
    if (loading()) c.resize(static_cast<std::size_t>(n));
    for (auto& x : c) item(x);
  }
  void need(std::size_t n) const;

  std::vector<std::uint8_t> out_;
  const std::vector<std::uint8_t>* in_ = nullptr;
  std::size_t pos_ = 0;
  std::vector<Rearm> rearms_;
};

}  // namespace sim
