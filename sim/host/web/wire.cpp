/*
 * Turns requests into checked values and the board's state into reply bodies. The readers give
 * nullopt for what they refuse and leave the answer to the route, which usually calls fail(). The
 * writers work on snapshots passed in and keep no state between calls. Console bytes and stop
 * texts go through latin1_to_utf8 before they enter JSON, and encode_png starts from the pixels of
 * gray8.
 */
#include "host/web/wire.h"

#include <png.h>

#include <cctype>
#include <cstring>

namespace sim::host::web {

namespace {
using Image = board::LcdPanel::Image;
constexpr int kWidth = board::LcdPanel::kWidth, kHeight = board::LcdPanel::kHeight;
}  // namespace

void fail(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(json{{"error", why}}.dump(), "application/json");
}

std::optional<std::uint64_t> parse_index(const std::string& s) {
  // Nineteen digits at most give 9999999999999999999, which is below 2^64, so the sum below cannot
  // overflow. Twenty digits could.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::optional<std::uint64_t> index_param(const httplib::Request& req, const char* key, std::uint64_t absent) {
  std::size_t n = req.get_param_value_count(key);
  // Only a parameter that is missing altogether gives `absent`; one present but empty, as in
  // ?from=, reaches parse_index and is refused.
  if (n == 0) return absent;
  if (n > 1) return std::nullopt;
  return parse_index(req.get_param_value(key));
}

// Looks at names only; a repeated parameter passes here and is caught by index_param.
bool only_params(const httplib::Request& req, std::initializer_list<const char*> allowed) {
  for (const auto& [k, v] : req.params) {
    bool known = false;
    for (const char* a : allowed) known |= k == a;
    if (!known) return false;
  }
  return true;
}

std::optional<json> body_object(const httplib::Request& req, std::initializer_list<const char*> keys) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  json j = json::parse(req.body, nullptr, false);
  // The equal size together with the presence of each key rules out extra keys, provided `keys`
  // has no repeats.
  if (j.is_discarded() || !j.is_object() || j.size() != keys.size()) return std::nullopt;
  for (const char* k : keys)
    if (!j.contains(k)) return std::nullopt;
  return j;
}

std::optional<int> int_field(const json& j, const char* key, int lo, int hi) {
  const json& v = j.at(key);
  // The parser stores 5 as unsigned and -5 as signed, and is_number_integer() holds for both, so
  // the unsigned case goes first. Comparing with hi before the cast to int64_t keeps huge values
  // from turning negative; this needs hi to be at least 0. A value such as 5.0 is a float and is
  // refused.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(hi) && static_cast<std::int64_t>(u) >= lo) return static_cast<int>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= lo && i <= hi) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<bool> bool_field(const json& j, const char* key) {
  const json& v = j.at(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

bool has_content_type(const httplib::Request& req, const std::string& type) {
  std::string ct = req.get_header_value("Content-Type");
  // Parameters after a semicolon are accepted: "application/json; charset=utf-8" matches,
  // "application/jsonp" does not.
  return ct == type || ct.rfind(type + ";", 0) == 0;
}

std::string latin1_to_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Bytes from 0x80 up take two: 0xe9 becomes 0xc3 0xa9.
      out.push_back(static_cast<char>(0xc0 | b >> 6));
      out.push_back(static_cast<char>(0x80 | (b & 0x3f)));
    }
  }
  return out;
}

std::string gray8(const Image& levels) {
  // Level 0 becomes 255 and level 15 becomes 0, since 17 * 15 = 255; level 5 gives 170.
  std::string out(levels.size(), '\0');
  for (std::size_t i = 0; i < levels.size(); ++i)
    out[i] = static_cast<char>(255 - 17 * (levels[i] & 0xf));
  return out;
}

std::string gray4(const Image& levels) {
  // Levels are packed as they are, without the inversion of gray8: 3 then 10 gives 0x3a.
  std::string out(levels.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>((levels[2 * i] & 0xf) << 4 | (levels[2 * i + 1] & 0xf));
  return out;
}

std::string encode_png(const Image& levels) {
  std::string grey = gray8(levels);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only finds the size; the second writes the file. The row
  // stride of 0 lets libpng take it from the width.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, grey.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, sent as four 6-bit digits. A short last group is padded with '=':
    // the single byte "M" gives "TQ==".
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(kDigits[v >> 18 & 63]);
    out.push_back(kDigits[v >> 12 & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[v & 63] : '=');
  }
  return out;
}

// The digit is null when the segments show none, and a speed of 0 leaves as "max".
json state_json(const StateSnapshot& st) {
  return {
      {"time", st.time},
      {"speed", st.speed > 0 ? json(st.speed) : json("max")},
      {"reached", st.reached},
      {"instructions", st.instructions},
      {"run", st.run},
      {"stopped", st.stopped},
      {"stop_reason", latin1_to_utf8(st.stop_reason)},
      {"stop_pc", st.stop_pc},
      {"fatal", latin1_to_utf8(st.fatal)},
      {"generation", st.generation},
      {"leds", {{"left", st.led_left}, {"right", st.led_right}}},
      {"segs",
       {{"latch", st.latch},
        {"segments", st.segments},
        {"digit", st.digit ? json(std::string(1, *st.digit)) : json(nullptr)}}},
      {"lit", st.lit},
      {"screen", st.screen},
      {"speaker", st.speaker},
      {"microphone", st.microphone},
      {"frame", st.frame},
      {"uart_next", st.uart_next},
      {"console_from", st.console_from},
      {"audio_next", st.audio_next},
      {"inputs", {{"applied", st.inputs_applied}, {"at_ms", st.input_applied_ms}}},
      {"mic_frames", st.mic_frames},
      {"record",
       {{"on", st.recording},
        {"seconds", st.recorded},
        {"bytes", st.record_bytes},
        {"ready", st.record_ready},
        {"note", st.record_note}}},
  };
}

json uart_json(const UartSlice& sl) {
  // Starts as an array so that no marks gives [] and not null; each mark is added as a pair
  // [index, time].
  json lines = json::array();
  for (const LineMark& m : sl.lines) lines.push_back({m.index, m.time});
  return {{"from", sl.from}, {"next", sl.next}, {"data", latin1_to_utf8(sl.data)}, {"lines", lines}};
}

}  // namespace sim::host::web
