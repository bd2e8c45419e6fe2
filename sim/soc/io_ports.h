#pragma once
// I/O ports A to G. Each pin is a sim::Pin: an output pin drives it with its
// PDAT bit; any other pin leaves it to the board, and PDAT reads the level
// the board gives it. Port G pins in their EINT function feed EINT0..7 with
// the trigger that EXTINT sets per pin; EINT4..7 share one request through
// EXTINTPND.
#include <array>
#include <cstdint>

#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class IoPorts : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d20000;
  static constexpr int kPorts = 7, kMaxPins = 16, kEints = 8;

  // eint0_3[n] is the request line of EINTn (INTPND bits 25..22).
  IoPorts(Context& ctx, std::array<Line*, 4> eint0_3, Line& eint4567);

  // Pin n of port 'A'..'G'; throws std::out_of_range for a pin the chip lacks.
  Pin& pin(char port, int n);
  const Pin& pin(char port, int n) const;
  static int pins(char port);

 private:
  void state(StateIo& io) override;
  enum class Function { kInput, kOutput, kOther, kEint };
  struct Port {
    char name;
    int pins;
    std::uint32_t pcon, pdat, pup;  // pup 0: the port has no pull-ups
  };
  static const std::array<Port, kPorts> kPortTable;
  static constexpr std::uint32_t kSpucr = 0x4c, kExtint = 0x50, kExtintpnd = 0x54;

  static const Port& port(char name);
  Function function(const Port& p, int n) const;
  static Function function_of(const Port& p, int n, std::uint32_t pcon);
  std::uint32_t read_pdat(const Port& p) const;
  void drive_pins(const Port& p);
  int trigger(int eint) const;
  bool eint_mode(int eint) const;
  void pin_changed(int eint, bool level);
  void request_edge(int eint);
  void update_levels();

  std::array<std::array<Pin, kMaxPins>, kPorts> pins_;
  std::array<Line*, 4> eint0_3_;
  Line& eint4567_;
};

}  // namespace sim::soc
