/*
 * Takes in control bytes bit by bit over three pins, applies them to the codec's registers, and
 * scales or silences audio by those registers. mode_edge() and clock_edge() assemble the bytes;
 * byte() logs them and passes an address byte to address(), which sets the target, and a data byte
 * to the handler of that target. The target lasts until the next address byte, so many data bytes
 * may follow one address. dac_frame() and adc_frame() check the clocking against status 0 before
 * they use the registers.
 */
#include "board/uda1341ts.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace sim::board {

namespace {
constexpr unsigned kBitsPerByte = 8;
constexpr std::size_t kBytesKept = 10000;  // a guest sending forever must not eat the host's memory

// Address byte: device address and transfer type.
constexpr Field kDeviceAddress{"ADDRESS", 2, 6}, kTransferType{"TYPE", 0, 2};
constexpr std::uint8_t kTypeData0 = 0, kTypeData1 = 1, kTypeStatus = 2;
// Status bytes: the top bit chooses the register.
constexpr Field kStatusSelect{"STATUS1", 7}, kStatusValue{"VALUE", 0, 7};
// Status 0: reset, system clock, input format, DC filter.
constexpr Field kReset{"RST", 6}, kSystemClock{"SC", 4, 2}, kInputFormat{"IF", 1, 3}, kDcFilter{"DC", 0};
constexpr std::uint32_t kScUndefined = 3;
// Status 1: output and input gain switches, polarities, double speed, power of the converters.
constexpr Field kGainsPolarityAndSpeed{"OGS_IGS_PAD_PDA_DS", 2, 5}, kPowerDac{"PC_DAC", 0}, kPowerAdc{"PC_ADC", 1};
// DATA0 bytes: the top two bits choose the register.
constexpr Field kData0Select{"SELECT", 6, 2}, kData0Value{"VALUE", 0, 6};
constexpr std::uint8_t kData0Volume = 0, kData0Tone = 1, kData0Mode = 2, kData0Extended = 3;
// DATA0 mode: peak position, de-emphasis, mute, tone mode.
constexpr Field kPeakPosition{"PP", 5}, kDeemphasis{"DE", 3, 2}, kMute{"MT", 2}, kToneMode{"M", 0, 2};
// Extended DATA0 bytes: 11000 and a register address, or 111 and its value.
constexpr Field kExtTag{"EA_TAG", 3, 5}, kExtAddress{"EA", 0, 3}, kExtDataTag{"ED_TAG", 5, 3}, kExtData{"ED", 0, 5};
constexpr std::uint32_t kExtAddressTag = 0x18, kExtDataTagValue = 0x7;
constexpr unsigned kDefinedExt[] = {0, 1, 2, 4, 5, 6};
constexpr unsigned kIfMsbJustified = 4;

// The value is limited before the cast, since converting a double outside the range of the integer
// type is undefined: 30000 at a gain of 2 gives 32767.
std::int16_t scale(std::int16_t v, double g) {
  double x = std::round(static_cast<double>(v) * g);
  if (x > 32767.0) x = 32767.0;
  if (x < -32768.0) x = -32768.0;
  return static_cast<std::int16_t>(x);
}

std::string byte_hex(std::uint8_t v) {
  // "0x", two digits and the terminator need 5 of the 8 characters.
  char b[8];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}
}  // namespace

Uda1341ts::Uda1341ts(Context& ctx, Pin& mode, Pin& clock, Pin& data)
    : ctx_(ctx), mode_(mode), clock_(clock), data_(data) {
  mode_.on_change([this](bool high) { mode_edge(high); });
  clock_.on_change([this](bool high) { clock_edge(high); });
  reset_registers();
}

// --- L3 decoder -------------------------------------------------------------

void Uda1341ts::mode_edge(bool high) {
  // Mode low is the address phase, mode high the data phase. Either edge drops a partly received
  // byte, so the next one starts at bit 0.
  if (!high) {
    if (bits_ != 0) guest_error("data byte cut short after " + std::to_string(bits_) + " bits by an address phase");
    address_phase_ = true;
    // Cleared only here, so each low period of the mode pin takes at most one address byte.
    address_done_ = false;
  } else if (address_phase_) {
    // A short address never reaches address(), so target_ stays as it was and later data bytes
    // still go there.
    if (!address_done_)
      guest_error("address phase ended after " + std::to_string(bits_) + " bits instead of 8: ignored");
    address_phase_ = false;
  }
  bits_ = 0;
  shift_ = 0;
}

void Uda1341ts::clock_edge(bool high) {
  // Data is sampled on the rising edge only.
  if (!high) return;
  bool data_mode = mode_.level();
  if (!data_mode && address_done_) {
    guest_error("clock pulse after the 8 bits of an address byte: ignored");
    return;
  }
  // Bits arrive lowest first, the one counted by bits_ going to that position: 0, 0, 1, 0, 1, 0,
  // 0, 0 gives 0x14.
  shift_ = static_cast<std::uint8_t>(shift_ | (data_.level() ? 1u : 0u) << bits_);
  if (++bits_ < kBitsPerByte) return;
  std::uint8_t v = shift_;
  bits_ = 0;
  shift_ = 0;
  if (!data_mode) address_done_ = true;
  byte(v, data_mode);
}

void Uda1341ts::byte(std::uint8_t v, bool data_mode) {
  // A full log only stops growing; bytes after that are still decoded.
  if (bytes_.size() < kBytesKept) bytes_.push_back({v, data_mode, ctx_.sched.now()});
  if (!data_mode) return address(v);
  switch (target_) {
    case Target::kNone: guest_error("data byte " + byte_hex(v) + " with no valid address byte before it"); break;
    case Target::kForeign: break;  // for another device
    case Target::kData1:
      guest_error("data byte " + byte_hex(v) + " in a DATA1 transfer (peak level read-out): ignored");
      break;
    case Target::kStatus: status(v); break;
    case Target::kData0: data0(v); break;
  }
}

void Uda1341ts::address(std::uint8_t v) {
  // An extended address holds within one transfer: after any address byte, extended data needs a
  // new extended address first.
  ext_address_ = -1;
  // The upper six bits are the device, the lower two the type: 0x16 is device 5, type 2 (status).
  std::uint8_t device = static_cast<std::uint8_t>(kDeviceAddress.get(v));
  if (device != kAddress) {
    guest_error("address byte " + byte_hex(v) + " names device " + byte_hex(device) + ", not the codec (" +
                byte_hex(kAddress) + ")");
    // Unlike kNone, this target drops the data bytes that follow without a report for each.
    target_ = Target::kForeign;
    return;
  }
  switch (kTransferType.get(v)) {
    case kTypeData0: target_ = Target::kData0; break;
    case kTypeData1: target_ = Target::kData1; break;
    case kTypeStatus: target_ = Target::kStatus; break;
    default:
      guest_error("address byte " + byte_hex(v) + ": transfer type 11 is not defined");
      target_ = Target::kNone;
  }
}

// --- Registers --------------------------------------------------------------

void Uda1341ts::reset_registers() {
  // Power-on state as modelled: 512 fs, IIS input, full volume, no mute, both
  // converters off until the driver powers them.
  status1_ = 0;
  // Goes through set_volume() so that gain_ is renewed together with volume_.
  set_volume(0);
  tone_ = 0;
  mode_reg_ = 0;
  ext_.fill(0);
}

void Uda1341ts::status(std::uint8_t v) {
  std::uint8_t value = static_cast<std::uint8_t>(kStatusValue.get(v));
  if (v & kStatusSelect) {
    status1_ = value;
    if (status1_ & kGainsPolarityAndSpeed)
      unmodelled("status 1 byte " + byte_hex(v) + ": gain switches, polarity and double speed are not modelled");
    return;
  }
  status0_ = value;
  // reset_registers() leaves status0_ alone, so the clock and format sent in the same byte as the
  // reset bit stay in force.
  if (status0_ & kReset) {
    ++resets_;
    reset_registers();
  }
  if (kSystemClock.get(status0_) == kScUndefined)
    guest_error("status 0 byte " + byte_hex(v) + ": system clock code 11 is not defined");
  if (status0_ & kDcFilter) unmodelled("status 0 byte " + byte_hex(v) + ": the DC filter is not modelled");
}

void Uda1341ts::data0(std::uint8_t v) {
  std::uint8_t value = static_cast<std::uint8_t>(kData0Value.get(v));
  switch (kData0Select.get(v)) {
    case kData0Volume: set_volume(value); return;
    case kData0Tone:
      tone_ = value;
      if (tone_) unmodelled("DATA0 byte " + byte_hex(v) + ": bass boost and treble are not modelled");
      return;
    case kData0Mode:
      mode_reg_ = value;
      // Mute is left out of this mask because dac_frame() honours it: 0x84 selects this register
      // with value 4 and mutes without a report.
      if (mode_reg_ & bits({kPeakPosition, kDeemphasis, kToneMode}))
        unmodelled("DATA0 byte " + byte_hex(v) + ": peak detection, de-emphasis and tone mode are not modelled");
      return;
    case kData0Extended: break;
  }
  // Extended registers take two bytes: 0xc2 (11000 010) selects register 2, then 0xe9 (111 01001)
  // writes 9 to it. The address is kept, so another data byte writes the same register again.
  if (kExtTag.get(v) == kExtAddressTag) {
    ext_address_ = static_cast<int>(kExtAddress.get(v));
    bool defined = false;
    for (unsigned r : kDefinedExt) defined |= r == static_cast<unsigned>(ext_address_);
    // An undefined address is reported but still kept in ext_address_, so data after it is stored
    // under that number.
    if (!defined)
      guest_error("DATA0 byte " + byte_hex(v) + ": extended register " + std::to_string(ext_address_) +
                  " is not defined");
  } else if (kExtDataTag.get(v) == kExtDataTagValue) {
    // -1 means no address yet. Otherwise the 3-bit field keeps the index within 0..7, so ext_
    // needs eight entries.
    if (ext_address_ < 0)
      guest_error("DATA0 byte " + byte_hex(v) + ": extended data with no extended address before it");
    else
      ext_[static_cast<std::size_t>(ext_address_)] = static_cast<std::uint8_t>(kExtData.get(v));
  } else {
    guest_error("DATA0 byte " + byte_hex(v) + " is neither an extended address nor extended data");
  }
}

void Uda1341ts::set_volume(std::uint8_t v) {
  // Must be set before gain_db() reads it. Code 21 is -20 dB, a gain of 0.1; a silent code gives
  // minus infinity and so a gain of 0. The gain is kept so that pow() does not run for each frame.
  volume_ = v;
  gain_ = std::pow(10.0, gain_db() / 20.0);
}

bool Uda1341ts::muted() const { return mode_reg_ & kMute; }
bool Uda1341ts::dac_powered() const { return status1_ & kPowerDac; }
bool Uda1341ts::adc_powered() const { return status1_ & kPowerAdc; }
std::uint8_t Uda1341ts::input_format() const { return static_cast<std::uint8_t>(kInputFormat.get(status0_)); }

unsigned Uda1341ts::system_clock_fs() const {
  switch (kSystemClock.get(status0_)) {
    case 0: return 512;
    case 1: return 384;
    case 2: return 256;
  }
  // The undefined code 3 ends here; 0 differs from any running clock's ratio, so check_clocking()
  // finds a mismatch.
  return 0;
}

double Uda1341ts::gain_db() const {
  // 0 and 1 are both 0 dB, then 1 dB per step; the top four codes are silent.
  if (volume_ >= kSilentFrom) return -std::numeric_limits<double>::infinity();
  // Code 0 needs its own case, as the formula would make it +1 dB.
  return volume_ <= 1 ? 0.0 : -static_cast<double>(volume_ - 1);
}

// --- Audio ------------------------------------------------------------------

void Uda1341ts::check_clocking(const soc::IisClocking& c) {
  // The clocking changes only with the IIS registers: most frames come as the one before.
  Checked now{c.frame_hz, c.codec_clock_hz, c.msb_justified, status0_};
  // The first of two filters: a frame clocked exactly like the last one needs no further work. The
  // second, checked_, compares the rounded ratio, so a slight shift in the rates does not repeat
  // the reports.
  if (now == last_clocking_) return;
  last_clocking_ = now;
  // The codec clock in units of the frame rate: 11289600 Hz at 44100 frames per second is 256.
  // Without a frame rate it is 0, which avoids a division by zero.
  long ratio = c.frame_hz > 0 ? std::lround(c.codec_clock_hz / c.frame_hz) : 0;
  bool msb = input_format() == kIfMsbJustified;
  // Status 0 fills the low 7 bits, the ratio starts at bit 8 and the format flag is bit 40, so a
  // ratio below 2^32 cannot run into the flag.
  std::uint64_t key = status0_ | static_cast<std::uint64_t>(ratio) << 8 | std::uint64_t{c.msb_justified} << 40;
  if (key == checked_) return;
  checked_ = key;
  if (static_cast<unsigned>(ratio) != system_clock_fs())
    guest_error("system clock set to " + std::to_string(system_clock_fs()) + " fs but the IIS gives " +
                std::to_string(ratio) + " fs: the converters run at the wrong rate");
  // Format 0 is IIS and 4 is MSB-justified, the two the controller can send; any other code cannot
  // match and is reported without comparing.
  if (input_format() != 0 && !msb)
    guest_error("input format " + std::to_string(input_format()) +
                " (LSB-justified) does not match the IIS controller");
  else if (msb != c.msb_justified)
    guest_error(std::string("input format ") + (msb ? "MSB-justified" : "IIS") + " but the IIS controller sends " +
                (c.msb_justified ? "MSB-justified" : "IIS") + " frames");
}

void Uda1341ts::dac_frame(const soc::IisClocking& c, soc::AudioFrame in) {
  check_clocking(c);
  soc::AudioFrame out;
  // If the DAC is off, muted or at a silent volume, `out` keeps its default value, and the
  // speakers are still called, so they get one frame for each that comes in.
  if (dac_powered() && !muted() && std::isfinite(gain_db())) {
    out.left = scale(in.left, gain_);
    out.right = scale(in.right, gain_);
  }
  frame_time_ = c.at;
  for (auto& s : speakers_) s(out, c.frame_hz);
}

soc::AudioFrame Uda1341ts::adc_frame(const soc::IisClocking& c) {
  check_clocking(c);
  frame_time_ = c.at;
  ++adc_frames_;
  // The microphone is asked even while the ADC is off and its frame then dropped, so a source that
  // steps through samples moves on with each frame.
  soc::AudioFrame f = mic_ ? mic_() : soc::AudioFrame{};
  return adc_powered() ? f : soc::AudioFrame{};
}

}  // namespace sim::board
