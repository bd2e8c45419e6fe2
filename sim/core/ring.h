#pragma once
// A bounded stream: items get absolute indices from the start of the
// stream, the ring keeps the last `capacity` of them and drops the oldest,
// so readers that come late, or a producer nobody drains, cost a bounded
// amount of memory. Marks tie a value to an item's index (where a line
// began, and when); a mark is kept while it tells of a kept item, and no
// more than `max_marks` of them are (the latest). The kept
// items are contiguous, oldest first. Not thread-safe: a shared ring is
// guarded by its owner.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <variant>
#include <vector>

namespace sim {

template <class T, class M = std::monostate>
class Ring {
 public:
  struct Mark {
    std::uint64_t index;
    M value;
  };

  explicit Ring(std::size_t capacity, std::size_t max_marks = static_cast<std::size_t>(-1))
      : capacity_(capacity), max_marks_(max_marks) {}

  std::size_t capacity() const { return capacity_; }
  // The index of the oldest item kept, and the index the next item gets.
  std::uint64_t first() const { return base_ + head_; }
  std::uint64_t end() const { return base_ + items_.size(); }
  std::size_t size() const { return items_.size() - head_; }
  bool empty() const { return size() == 0; }

  void push(const T& v) {
    items_.push_back(v);
    trim();
  }
  void append(std::span<const T> v) {
    if (v.size() >= capacity_) {
      skip(v.size() - capacity_);
      v = v.last(capacity_);
    }
    items_.insert(items_.end(), v.begin(), v.end());
    trim();
  }
  // The oldest `n` items go (a consumer took them).
  void pop(std::size_t n) {
    head_ += std::min(n, size());
    compact();
    trim_marks();
  }
  T pop_front() {
    T v = items_[head_];
    pop(1);
    return v;
  }
  void clear() { pop(size()); }
  // Empty, the next item taking index `index` (a log restored: its count goes on).
  void restart_at(std::uint64_t index) {
    items_.clear();
    head_ = 0;
    marks_.clear();
    base_ = index;
  }

  // The kept items from index `from` (or the oldest kept, if later) on, at most `max`.
  std::span<const T> from(std::uint64_t from, std::size_t max = static_cast<std::size_t>(-1)) const {
    std::uint64_t start = std::clamp(from, first(), end());
    std::span<const T> all(items_.data() + head_ + (start - first()), static_cast<std::size_t>(end() - start));
    return all.first(std::min(max, all.size()));
  }
  std::span<const T> items() const { return from(first()); }

  // A mark at `index` (at most end(): the next item); marks come in index order.
  void mark_at(std::uint64_t index, const M& value) {
    marks_.push_back({index, value});
    if (marks_.size() > max_marks_) marks_.pop_front();
    trim_marks();
  }
  void mark(const M& value) { mark_at(end(), value); }
  // The marks that tell of [from, to): the last one at or before `from`,
  // then each one after it and before `to`.
  std::vector<Mark> marks(std::uint64_t from, std::uint64_t to) const {
    auto after = std::upper_bound(marks_.begin(), marks_.end(), from,
                                  [](std::uint64_t i, const Mark& m) { return i < m.index; });
    auto it = after == marks_.begin() ? after : after - 1;
    std::vector<Mark> out;
    for (; it != marks_.end() && (it->index <= from || it->index < to); ++it) out.push_back(*it);
    return out;
  }

 private:
  // `n` items not kept at all: everything before them goes too.
  void skip(std::uint64_t n) {
    base_ = end() + n;
    items_.clear();
    head_ = 0;
    trim_marks();
  }
  void trim() {
    if (size() > capacity_) {
      head_ = items_.size() - capacity_;
      compact();
      trim_marks();
    }
  }
  // The dropped items' room is given back once it is a quarter of what is
  // kept, so that each item is moved a few times at most.
  void compact() {
    if (head_ == items_.size()) {
      base_ += head_;
      items_.clear();
      head_ = 0;
    } else if (head_ >= std::max<std::size_t>(capacity_ / 4, 1)) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      base_ += head_;
      head_ = 0;
    }
  }
  // Of the marks before the oldest item, only the one that holds it stays.
  void trim_marks() {
    while (marks_.size() > 1 && marks_[1].index <= first()) marks_.pop_front();
  }

  std::size_t capacity_, max_marks_;
  std::vector<T> items_;
  std::size_t head_ = 0;     // items_[head_] is the oldest kept
  std::uint64_t base_ = 0;  // the index of items_[0]
  std::deque<Mark> marks_;
};

}  // namespace sim
