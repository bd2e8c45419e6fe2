/*
 * Packs and unpacks packets of GDB's remote serial protocol and the hex fields inside them.
 * frame() wraps an outgoing payload, while Reader::feed() takes incoming bytes through a state
 * machine whose state lasts between calls, so a packet may arrive in pieces. feed() appends what
 * it finds to the caller's list in order of arrival and sends no reply itself. The hex parsers
 * return nullopt for malformed text, not a partial value.
 */
#include "host/gdb/rsp.h"

#include <cstdio>

namespace sim::host::gdb {

namespace {
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr char kDigits[] = "0123456789abcdef";
constexpr char kEscape = '}';
constexpr char kEscapeXor = 0x20;
constexpr char kInterrupt = 0x03;
}  // namespace

// The checksum is the sum of the bytes as sent, modulo 256, in two hex digits: "OK" adds 0x4f and
// 0x4b to 0x9a and becomes "$OK#9a".
std::string frame(const std::string& payload) {
  std::string out = "$";
  unsigned sum = 0;
  for (char c : payload) {
    // These characters have a meaning in the framing, '*' as the run-length mark. A '#' goes out
    // as '}' followed by 0x03.
    if (c == '#' || c == '$' || c == kEscape || c == '*') {
      out += kEscape;
      sum += static_cast<unsigned char>(kEscape);
      c = static_cast<char>(c ^ kEscapeXor);
    }
    out += c;
    sum += static_cast<unsigned char>(c);
  }
  out += '#';
  out += kDigits[(sum >> 4) & 0xf];
  out += kDigits[sum & 0xf];
  return out;
}

void Reader::feed(const char* data, std::size_t n, std::vector<Item>& out) {
  for (std::size_t i = 0; i < n; ++i) {
    char c = data[i];
    switch (state_) {
      case State::Idle:
        if (c == '$') {
          state_ = State::Body;
          body_.clear();
          sum_ = 0;
          overflow_ = false;
        } else if (c == '+') {
          out.push_back({Item::Ack, {}});
        } else if (c == '-') {
          out.push_back({Item::Nak, {}});
        } else if (c == kInterrupt) {
          out.push_back({Item::Interrupt, {}});
        }
        break;
      case State::Body:
      case State::Escape:
        // An escaped '#' is data, so it ends the body only outside the Escape state.
        if (c == '#' && state_ == State::Body) {
          state_ = State::Sum1;
          break;
        }
        // Added before unescaping, because the sender's sum covers the escape byte and the altered
        // byte after it.
        sum_ += static_cast<unsigned char>(c);
        if (state_ == State::Body && c == kEscape) {
          state_ = State::Escape;
          break;
        }
        if (state_ == State::Escape) c = static_cast<char>(c ^ kEscapeXor);
        state_ = State::Body;
        // An oversized packet is still read through to its checksum, which keeps the stream in
        // step, and is then reported as bad.
        if (body_.size() < kMaxPacket) body_ += c;
        else overflow_ = true;
        break;
      case State::Sum1:
      case State::Sum2: {
        int v = nibble(c);
        if (v < 0) {
          state_ = State::Idle;
          out.push_back({Item::BadPacket, {}});
          break;
        }
        if (state_ == State::Sum1) {
          given_ = static_cast<unsigned>(v) << 4;
          state_ = State::Sum2;
          break;
        }
        given_ |= static_cast<unsigned>(v);
        state_ = State::Idle;
        bool good = !overflow_ && given_ == (sum_ & 0xff);
        out.push_back({good ? Item::Packet : Item::BadPacket, good ? body_ : std::string()});
        break;
      }
    }
  }
}

std::string to_hex(const std::uint8_t* data, std::size_t n) {
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 0xf];
  }
  return s;
}

std::string to_hex(const std::string& bytes) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Empty text is valid and gives an empty vector; an odd digit count is refused.
std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

// Lowest byte first: 0x12345678 becomes "78563412".
std::string le32(std::uint32_t v) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return to_hex(b, 4);
}

std::optional<std::uint32_t> parse_le32(const std::string& text) {
  auto b = from_hex(text);
  if (!b || b->size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>((*b)[0]) | static_cast<std::uint32_t>((*b)[1]) << 8 |
         static_cast<std::uint32_t>((*b)[2]) << 16 | static_cast<std::uint32_t>((*b)[3]) << 24;
}

// Reads the highest digit first, unlike parse_le32(): "1f" is 31. Sixteen digits fill 64 bits
// exactly, so the shift loses nothing.
std::optional<std::uint64_t> parse_hex(const std::string& text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    int d = nibble(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return v;
}

}  // namespace sim::host::gdb
