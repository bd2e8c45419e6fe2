/*
 * Looks for a text or a regular expression in console output, a null re_ marking the plain text.
 * Output can be searched whole, or followed as it grows by a Follower, which keeps the absolute
 * byte offset it has reached and, for an expression, the unfinished line.
 */
#include "host/script/console_match.h"

#include <re2/re2.h>

#include <algorithm>

#include "host/script/script.h"

namespace sim::host {

ConsoleMatch::ConsoleMatch(const std::string& text, bool regex) : text_(text) {
  if (!regex) return;
  RE2::Options o;
  o.set_log_errors(false);
  re_ = std::make_unique<RE2>(text, o);
  if (!re_->ok()) throw ScriptError("not a regular expression: \"" + text + "\": " + re_->error());
}

// Defined here because unique_ptr needs the complete RE2, which the header just declares, to
// delete it.
ConsoleMatch::~ConsoleMatch() = default;
ConsoleMatch::ConsoleMatch(ConsoleMatch&&) noexcept = default;
ConsoleMatch& ConsoleMatch::operator=(ConsoleMatch&&) noexcept = default;

std::string ConsoleMatch::describe() const { return (re_ ? "-re \"" : "\"") + text_ + "\""; }

bool ConsoleMatch::line_matches(const char* begin, std::size_t length) const {
  std::size_t cut = length > kMaxLine ? length - kMaxLine : 0;
  return RE2::PartialMatch(re2::StringPiece(begin + cut, length - cut), *re_);
}

bool ConsoleMatch::in(std::string_view output) const {
  if (!re_) return output.find(text_) != std::string_view::npos;
  for (std::size_t at = 0; at <= output.size();) {
    std::size_t end = std::min(output.find('\n', at), output.size());
    if (line_matches(output.data() + at, end - at)) return true;
    at = end + 1;
  }
  return false;
}

bool ConsoleMatch::Follower::look(std::string_view output, std::uint64_t first, std::uint64_t generation) {
  if (generation != generation_) {
    generation_ = generation;
    end_ = 0;
    line_.clear();
  }
  std::uint64_t end = first + output.size();
  if (!m_->re_) {
    // The new bytes, and as many before them as a match across the seam needs.
    std::uint64_t overlap = m_->text_.empty() ? 0 : m_->text_.size() - 1;
    // With the 5-byte text ready, the overlap is 4: after stopping at byte 100 the search starts
    // at 96, or at first if those bytes are gone. The inner min keeps the unsigned subtraction
    // from wrapping near byte 0.
    std::uint64_t from = std::max(first, end_ - std::min(end_, overlap));
    end_ = end;
    return output.find(m_->text_, static_cast<std::size_t>(from - first)) != std::string_view::npos;
  }
  std::size_t at = static_cast<std::size_t>(std::max(first, end_) - first);
  end_ = end;
  bool found = false;
  while (!found && at < output.size()) {
    std::size_t nl = output.find('\n', at);
    std::size_t stop = nl == std::string_view::npos ? output.size() : nl;
    line_.append(output.substr(at, stop - at));
    // Loses nothing a look would use, as line_matches searches the last kMaxLine bytes; waiting
    // for twice that length avoids moving the text at each append.
    if (line_.size() > 2 * kMaxLine) line_.erase(0, line_.size() - kMaxLine);
    found = m_->line_matches(line_.data(), line_.size());
    if (nl == std::string_view::npos) break;
    line_.clear();
    at = nl + 1;
  }
  return found;
}

}  // namespace sim::host
