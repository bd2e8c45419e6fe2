#include "host/script/runner.h"

#include <algorithm>

#include "core/duration.h"

namespace sim::host {

// What the board's listeners share with the runner: whether a wait holds
// the timeline, whether something it may look at changed since it last
// looked, and when the LEDs and the digit last changed.
struct ScriptRunner::Watch {
  explicit Watch(Engine* e) : engine(e) {}
  Engine* engine;
  bool waiting = false, woken = false;
  ScriptContext::Changes changed;
  std::function<void(std::uint8_t)> uart;  // the runner's, while it lives

  void wake() {
    woken = true;
    if (waiting) engine->output_changed();
  }
};

// Every new frame wakes a wait, a repeated one too: a settled picture is one.
void ScriptRunner::watch_board(Board& b, const std::shared_ptr<Watch>& w) {
  w->changed = {};
  b.leds.on_change([w, &b](board::Leds::Led l, bool) {
    w->changed.led[l == board::Leds::Led::kLeft ? 0 : 1] = b.now();
    w->wake();
  });
  b.segs.on_change([w, &b](std::uint8_t) {
    w->changed.segs = b.now();
    w->wake();
  });
  b.lcd.video().on_frame([w](const soc::VideoSignal::Frame*) { w->wake(); });
  b.lcd.video().on_repeat([w] { w->wake(); });
}

ScriptRunner::ScriptRunner(Engine& e, std::vector<ScriptAction> actions, std::function<void(const std::string&)> log)
    : engine_(e),
      actions_(std::move(actions)),
      results_(actions_.size()),
      ctx_(e, std::move(log)),
      watch_(std::make_shared<Watch>(&e)),
      panel_view_(e, false) {
  base_ = e.now();  // a restored board's script counts from where it starts
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto verb = script_verbs().find(actions_[i].verb);
    if (verb != script_verbs().end() && verb->second.reads_panel) reads_panel_until_ = i + 1;
  }
  ctx_.script = &actions_;
  ctx_.on_failure = [this](int index, const std::string& message) { failed(index, message); };
  watch_board(e.board(), watch_);
  // Subscribers stay: after this runner is gone they only set flags nobody reads.
  e.on_restart([w = watch_](Machine& m) { watch_board(m.board(), w); });
  e.on_uart([w = watch_](std::uint8_t byte, bool) {
    if (w->uart) w->uart(byte);
    w->wake();
  });
  e.on_frame([w = watch_] { w->wake(); });
}

ScriptRunner::~ScriptRunner() {
  watch_->waiting = false;
  watch_->uart = nullptr;
}

void ScriptRunner::set_match_log(std::function<void(const std::string&)> log, bool failures_too) {
  match_log_ = std::move(log);
  failures_to_match_log_ = failures_too;
}

void ScriptRunner::failed(int index, const std::string& message) {
  if (index >= 0 && static_cast<std::size_t>(index) < results_.size()) {
    LineResult& r = results_[static_cast<std::size_t>(index)];
    r.status = LineResult::Status::Failed;
    r.end = engine_.now();
    if (r.message.empty()) r.message = message;
  }
  if (failures_to_match_log_ && match_log_) match_log_("script: " + message);
}

Time ScriptRunner::next_due() const {
  if (ctx_.wait) return engine_.now();
  Time later = ctx_.next_later();
  if (next_ >= actions_.size()) return later;
  const ScriptAction& a = actions_[next_];
  return std::min(later, a.relative ? (a.time > kNever - base_ ? kNever : base_ + a.time) : a.time);
}

// Line `index` begins: an absolute time that a wait before it let pass is a failure of its own.
void ScriptRunner::start(std::size_t index) {
  const ScriptAction& a = actions_[index];
  ctx_.enter(static_cast<int>(index));
  LineResult& r = results_[index];
  r.status = LineResult::Status::Running;
  r.start = engine_.now();
  if (!a.relative && a.time < base_ && index > 0)
    ctx_.fail("due at " + script_time(a.time) + ", but the line before it ended at " + script_time(base_));
  ctx_.wait.reset();
  checked_ = false;
  auto verb = script_verbs().find(a.verb);
  wait_reads_panel_ = verb != script_verbs().end() && verb->second.reads_panel;
  ctx_.due = base_;
  a.step(ctx_);
  if (!ctx_.wait && r.status == LineResult::Status::Running) {
    r.status = LineResult::Status::Passed;
    r.end = engine_.now();
  }
  watch_->waiting = ctx_.wait.has_value();
  watch_->woken = false;
}

void ScriptRunner::matched() {
  base_ = engine_.now();
  if (match_log_) match_log_("script: " + ctx_.where + ": " + ctx_.wait->what + " matched at " + script_time(base_));
  LineResult& r = results_[static_cast<std::size_t>(ctx_.index)];
  if (r.status == LineResult::Status::Running) r.status = LineResult::Status::Passed;
  r.end = base_;
  ctx_.wait.reset();
  watch_->waiting = false;
}

void ScriptRunner::timed_out() {
  ctx_.fail("timed out after " + format_duration(ctx_.wait->timeout));
  ctx_.wait.reset();
  watch_->waiting = false;
  ctx_.quitting = true;  // the timeline cannot go on without its match
}

// A frame shows on the panel until the next one ends: a line that reads it
// needs the frames fetched from before its time, so from the script's start.
void ScriptRunner::look_if_needed() {
  panel_view_.set(next_ < reads_panel_until_ || (ctx_.wait && wait_reads_panel_));
}

void ScriptRunner::advance(Time limit) {
  // A run that ends for any other reason than its time or a wake (a stop, a
  // break, a quit) ends the advance; the caller sees why.
  auto ran = [](const Engine::Outcome& o) {
    return o.why == Engine::Outcome::Time || o.why == Engine::Outcome::Woken;
  };
  ctx_.changed = watch_->changed;
  while (!engine_.machine().stopped() && !ctx_.quitting) {
    look_if_needed();
    Time now = engine_.now();
    if (ctx_.wait) {
      // Looked at when it begins, after a change, and at the times it asked for.
      bool look = !checked_ || watch_->woken || ctx_.wait->check_at <= now;
      if (look) {
        checked_ = true;
        watch_->woken = false;
        if (ctx_.wait->check_at <= now) ctx_.wait->check_at = kNever;
        ctx_.changed = watch_->changed;
        if (ctx_.wait->pred()) {
          matched();
          continue;
        }
      }
      if (now >= ctx_.wait->deadline) {
        timed_out();
        return;
      }
      if (ctx_.next_later() <= now) {
        ctx_.run_later();
        continue;
      }
      Time until = std::min({limit, ctx_.wait->deadline, ctx_.next_later(), ctx_.wait->check_at});
      if (until <= now) return;  // reached the limit while waiting
      watch_->waiting = true;
      Engine::Outcome o = engine_.run_until_output(until);
      if (!ran(o)) return;
      continue;
    }
    Time due = next_due();
    if (due > limit) break;
    if (due > now && !ran(engine_.run_until(due))) return;
    if (engine_.machine().stopped()) return;
    ctx_.changed = watch_->changed;
    if (ctx_.next_later() <= engine_.now()) {
      ctx_.run_later();
      continue;
    }
    if (next_ >= actions_.size()) break;
    std::size_t index = next_++;
    const ScriptAction& a = actions_[index];
    base_ = std::max(a.relative ? due : a.time, base_);
    start(index);
  }
  look_if_needed();
  if (!ctx_.quitting && !engine_.machine().stopped()) engine_.run_until(limit);
}

void ScriptRunner::fail_on_uart(const std::string& text) {
  if (text.empty()) return;
  fail_texts_.push_back(text);
  run_checks_.push_back({"--fail-uart \"" + text + "\"", {LineResult::Status::Running, 0, 0, {}}});
  watch_->uart = [this](std::uint8_t b) { watch_uart(b); };
}

void ScriptRunner::watch_uart(std::uint8_t byte) {
  std::size_t keep = 0;
  for (const std::string& t : fail_texts_) keep = std::max(keep, t.size());
  uart_tail_.push_back(static_cast<char>(byte));
  if (uart_tail_.size() > 2 * keep) uart_tail_.erase(0, uart_tail_.size() - keep);
  for (std::size_t i = 0; i < fail_texts_.size(); ++i) {
    const std::string& t = fail_texts_[i];
    LineResult& r = run_checks_[i].result;
    if (r.status == LineResult::Status::Failed || uart_tail_.size() < t.size() ||
        uart_tail_.compare(uart_tail_.size() - t.size(), t.size(), t) != 0)
      continue;
    r.status = LineResult::Status::Failed;
    r.end = engine_.now();
    r.message = run_checks_[i].name + " failed at " + script_time(r.end) + ": the console shows it";
    ++ctx_.failures;
    ctx_.log("script: " + r.message);
    if (failures_to_match_log_ && match_log_) match_log_("script: " + r.message);
    ctx_.quitting = true;
    engine_.quit();  // the run has failed: it ends at the next block boundary
  }
}

void ScriptRunner::finish() {
  Time end = engine_.now();
  for (RunCheck& c : run_checks_)
    if (c.result.status == LineResult::Status::Running) c.result = {LineResult::Status::Passed, 0, end, {}};
  if (ctx_.quitting) return;  // a quit (or a failure that ended the run) leaves the rest unrun
  auto pend = [&](std::size_t i, const std::string& why) {
    LineResult& r = results_[i];
    r.status = LineResult::Status::Pending;
    r.end = end;
    r.message = actions_[i].source + ":" + std::to_string(actions_[i].line) + ": " + actions_[i].text + " " + why +
                " when the run ended at " + script_time(end);
    ++pending_;
    ctx_.log("script: " + r.message);
    if (failures_to_match_log_ && match_log_) match_log_("script: " + r.message);
  };
  std::vector<bool> unfinished(actions_.size());
  for (auto p = ctx_.pending; !p.empty(); p.pop())
    if (p.top().owner >= 0) unfinished[static_cast<std::size_t>(p.top().owner)] = true;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (ctx_.wait && static_cast<int>(i) == ctx_.index) pend(i, "was still waiting");
    else if (unfinished[i]) pend(i, "was still going on");
    else if (i >= next_) pend(i, "was pending");
  }
}

}  // namespace sim::host
