#pragma once
// What the tests of scripts share: the names they are written in, and a
// script on a board run until it quits or a limit, its messages kept.
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/script/runner.h"

namespace scripted {

using harness::Harness;
using harness::ms;
using harness::s;
using sim::Time;
using sim::host::parse_script;
using sim::host::ScriptError;
using sim::host::ScriptRunner;

struct Scripted {
  Harness h;
  std::vector<std::string> log, matches;
  std::unique_ptr<ScriptRunner> run;
  void start(const std::string& text) {
    run = std::make_unique<ScriptRunner>(h.engine(), parse_script(text, "t"),
                                         [this](const std::string& m) { log.push_back(m); });
    run->set_match_log([this](const std::string& m) { matches.push_back(m); });
  }
  void go(Time limit, Time slice = ms(10)) {
    while (!run->quit() && h.now() < limit) run->advance(h.now() + slice);
  }
  std::string logged() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }
};

}  // namespace scripted
