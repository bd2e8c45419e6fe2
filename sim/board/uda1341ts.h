#pragma once
// UDA1341TS audio codec. Its L3 control port is decoded edge by edge from
// three port pins (mode PB4, clock PB5, data PA9: data sampled on the rising
// clock, least significant bit first, an address byte while mode is low);
// its IIS side turns transmitted frames into speaker samples shaped by
// volume, mute and DAC power, and feeds the microphone to the IIS receiver
// while the ADC is powered.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/device.h"
#include "core/signals.h"
#include "soc/iis.h"

namespace sim::board {

class Uda1341ts {
 public:
  static constexpr std::uint8_t kAddress = 0x05;  // the codec's L3 device address
  static constexpr std::uint8_t kSilentFrom = 0x3c;  // attenuation codes from here on mute

  struct L3Byte {
    std::uint8_t value;
    bool data_mode;  // mode line high while it was sent
    Time time;       // of its last clock edge
    void state(StateIo& io) { io(value, data_mode, time); }
  };

  Uda1341ts(Context& ctx, Pin& mode, Pin& clock, Pin& data);

  // IIS side (wired by the board to the controller).
  void dac_frame(const soc::IisClocking& c, soc::AudioFrame in);
  soc::AudioFrame adc_frame(const soc::IisClocking& c);

  // Speaker: every frame the DAC outputs, with the frame rate.
  using SpeakerSink = std::function<void(soc::AudioFrame, double frame_hz)>;
  void on_speaker(SpeakerSink f) { speakers_.push_back(std::move(f)); }
  // While a speaker sink or the microphone runs: the virtual time of the
  // frame (frames may move in batches, after their time).
  Time frame_time() const { return frame_time_; }
  // Microphone: one frame per frame the ADC converts; silence when unset.
  void set_microphone(std::function<soc::AudioFrame()> f) { mic_ = std::move(f); }

  // Host view of the registers.
  const std::vector<L3Byte>& l3_bytes() const { return bytes_; }
  std::uint8_t attenuation() const { return volume_; }  // DATA0 volume, 0 = loudest
  double gain_db() const;                               // -infinity when silent
  bool muted() const;
  bool dac_powered() const;
  bool adc_powered() const;
  unsigned system_clock_fs() const;
  std::uint8_t input_format() const;
  std::uint8_t status0() const { return status0_; }
  std::uint8_t status1() const { return status1_; }
  std::uint8_t extended(unsigned reg) const { return ext_[reg & 7]; }
  std::uint64_t resets() const { return resets_; }
  // Frames the ADC has been asked for: the board records while this grows.
  std::uint64_t adc_frames() const { return adc_frames_; }
  // The L3 decoder, the registers, and the last frame's time; the speaker
  // and microphone are the host's, which follow virtual time.
  void state(StateIo& io) {
    io(bits_, shift_, address_phase_, address_done_, target_, ext_address_, bytes_, status0_, status1_, volume_, tone_,
       mode_reg_, gain_, ext_, resets_, frame_time_, checked_, adc_frames_);
  }

 private:
  enum class Target { kNone, kForeign, kData0, kData1, kStatus };

  void mode_edge(bool high);
  void clock_edge(bool high);
  void byte(std::uint8_t v, bool data_mode);
  void address(std::uint8_t v);
  void status(std::uint8_t v);
  void data0(std::uint8_t v);
  void set_volume(std::uint8_t v);
  void reset_registers();
  void check_clocking(const soc::IisClocking& c);
  void guest_error(const std::string& text) const { report(Diagnostics::Category::kGuestError, text); }
  void unmodelled(const std::string& text) const { report(Diagnostics::Category::kUnmodelled, text); }
  void report(Diagnostics::Category c, const std::string& text) const { ctx_.diag.report(c, "uda1341ts", text); }

  Context& ctx_;
  Pin &mode_, &clock_, &data_;

  // L3 decoder.
  unsigned bits_ = 0;
  std::uint8_t shift_ = 0;
  bool address_phase_ = false, address_done_ = false;
  Target target_ = Target::kNone;
  int ext_address_ = -1;  // extended register named by the last EA byte
  std::vector<L3Byte> bytes_;

  // Registers.
  std::uint8_t status0_ = 0, status1_ = 0;
  std::uint8_t volume_ = 0, tone_ = 0, mode_reg_ = 0;
  double gain_ = 1;  // linear, of volume_: kept, not worked out per frame
  std::array<std::uint8_t, 8> ext_{};
  std::uint64_t resets_ = 0;
  std::uint64_t adc_frames_ = 0;

  std::vector<SpeakerSink> speakers_;
  Time frame_time_ = 0;
  std::function<soc::AudioFrame()> mic_;
  std::uint64_t checked_ = ~std::uint64_t{0};
  struct Checked {
    double frame_hz = -1, codec_clock_hz = -1;
    bool msb_justified = false;
    std::uint8_t status0 = 0;
    bool operator==(const Checked&) const = default;
  } last_clocking_;
};

}  // namespace sim::board
