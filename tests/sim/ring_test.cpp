// The bounded ring: the last `capacity` items at their absolute indices,
// the marks that still tell of them, and its use as a queue.
#include "core/ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace sim {
namespace {

std::vector<int> kept(const Ring<int, char>& r, std::uint64_t from = 0, std::size_t max = 1000) {
  std::span<const int> s = r.from(from, max);
  return {s.begin(), s.end()};
}

std::vector<int> range(int first, int last) {
  std::vector<int> v(static_cast<std::size_t>(last - first));
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(Ring, KeepsTheLastItemsAtTheirIndices) {
  struct Case {
    const char* name;
    int pushed, appended;  // one at a time, then in one piece
    std::uint64_t first;
  } cases[] = {
      {"fewer than it keeps", 7, 0, 0},
      {"many times over, one at a time", 95, 0, 85},
      {"a piece larger than it keeps", 3, 25, 18},
      {"a piece after items", 8, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring<int, char> r(10);
    for (int i = 0; i < c.pushed; ++i) r.push(i);
    std::vector<int> piece = range(c.pushed, c.pushed + c.appended);
    r.append(piece);
    const int end = c.pushed + c.appended;
    EXPECT_EQ(r.end(), static_cast<std::uint64_t>(end));
    EXPECT_EQ(r.first(), c.first);
    EXPECT_EQ(kept(r), range(static_cast<int>(c.first), end)) << "an older index starts at the oldest kept";
    EXPECT_EQ(kept(r, r.first() + 1, 2), range(static_cast<int>(c.first) + 1, static_cast<int>(c.first) + 3));
    EXPECT_TRUE(kept(r, r.end() + 5).empty());
  }
}

TEST(Ring, KeepsTheMarkThatHoldsTheOldestItem) {
  Ring<int, char> r(6);
  for (int i = 0; i < 10; ++i) {
    if (i % 4 == 0) r.mark(static_cast<char>('a' + i / 4));  // at 0, 4, 8
    r.push(i);
  }
  ASSERT_EQ(r.first(), 4u);
  auto marks = r.marks(r.first(), r.end());
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].index, 4u);
  EXPECT_EQ(marks[1].index, 8u);
  EXPECT_EQ(marks[1].value, 'c');
  // From inside the second line: its mark first, none after.
  marks = r.marks(5, 8);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].value, 'b');
  // Dropping past the mark at 8 leaves it as the one that holds the oldest.
  for (int i = 10; i < 15; ++i) r.push(i);
  marks = r.marks(r.first(), r.end());
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].index, 8u);
}

TEST(Ring, KeepsAtMostItsNumberOfMarks) {
  Ring<int, char> r(100, 3);
  for (int i = 0; i < 10; ++i) {
    r.mark('m');
    r.push(i);
  }
  auto marks = r.marks(0, r.end());
  ASSERT_EQ(marks.size(), 3u) << "a flood of short lines costs no more";
  EXPECT_EQ(marks[0].index, 7u);
}

TEST(Ring, ServesAsABoundedQueue) {
  Ring<int, char> q(4);
  q.append(range(0, 6));  // the two oldest are lost
  EXPECT_EQ(q.pop_front(), 2);
  q.pop(1);
  EXPECT_EQ(kept(q), range(4, 6));
  q.clear();
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.first(), 6u) << "the index goes on";
  q.push(6);
  EXPECT_EQ(q.pop_front(), 6);
}

}  // namespace
}  // namespace sim
