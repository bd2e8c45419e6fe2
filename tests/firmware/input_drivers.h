#pragma once
// Fixture for the input and indicator drivers: a board on which `main` has
// not run, with the busy-wait delays calibrated as main would have them.
#include "parked_board.h"
#include "inputs.h"

namespace fwtest {

using namespace harness;

inline sim::Machine::Options manual_calibration() {
  sim::Machine::Options o;
  o.calibrate = sim::Machine::Options::Calibration::kManual;
  return o;
}

class InputDriverTest : public ParkedBoard {
 public:
  void SetUp() override {
    ParkedBoard::SetUp();
    h.call("timers_init", {}, s(2));
  }
  // The simulated operator stays out of tests that calibrate by hand.
  void without_calibration_operator() { h.machine().stop_calibration_operator(); }

  // The i-th halfword at kData, where calls store through their pointers.
  std::uint16_t scratch16(unsigned i) {
    std::uint16_t v;
    std::memcpy(&v, h.bytes(kData + 2 * i, 2), 2);
    return v;
  }
  void set_scratch16(unsigned i, std::uint16_t v) { std::memcpy(h.bytes(kData + 2 * i, 2), &v, 2); }
  // Virtual time a call took; its result in `result`.
  Time timed_call(const std::string& fn, std::initializer_list<std::uint32_t> args, std::uint32_t& result,
                  Time timeout = s(10)) {
    Time start = h.now();
    result = h.call(fn, args, timeout);
    return h.now() - start;
  }
};

}  // namespace fwtest
