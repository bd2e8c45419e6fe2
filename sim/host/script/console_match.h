#pragma once
// What a console line of a script looks for in UART0's output: a text, or
// with -re a regular expression (RE2: linear time, no back-references)
// searched for within each line (lines end at LF; the line being printed
// counts as it stands). A line longer than kMaxLine is searched in its last
// kMaxLine bytes, so that each look costs a bounded amount.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace sim::host {

class ConsoleMatch {
 public:
  static constexpr std::size_t kMaxLine = 4096;

  // Throws ScriptError for a pattern that does not compile.
  ConsoleMatch(const std::string& text, bool regex);
  ~ConsoleMatch();
  ConsoleMatch(ConsoleMatch&&) noexcept;
  ConsoleMatch& operator=(ConsoleMatch&&) noexcept;

  // As written in the script: "TEXT" or -re "PATTERN".
  std::string describe() const;
  // Whether `output` holds it anywhere.
  bool in(std::string_view output) const;

  // Follows an output that grows (and may lose its oldest bytes): each
  // look searches only what came since the last one.
  class Follower {
   public:
    explicit Follower(std::shared_ptr<const ConsoleMatch> m) : m_(std::move(m)) {}
    // `output` is the console from byte `first` on; a new `generation`
    // is a fresh console.
    bool look(std::string_view output, std::uint64_t first, std::uint64_t generation);

   private:
    std::shared_ptr<const ConsoleMatch> m_;
    std::uint64_t generation_ = ~0ull, end_ = 0;
    std::string line_;  // the regular expression's line so far
  };

 private:
  bool line_matches(const char* begin, std::size_t length) const;

  std::string text_;
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace sim::host
