#pragma once
// The framing of GDB's remote serial protocol: $payload#checksum packets,
// '+'/'-' acknowledgements and the interrupt byte (Ctrl-C) that may come
// between them. Pure functions and a byte-fed reader, kept apart from the
// socket so they can be tested alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::host::gdb {

// "$payload#xx", with '#', '$', '}' and '*' escaped.
std::string frame(const std::string& payload);

// What the reader takes out of the byte stream.
struct Item {
  enum Kind { Packet, BadPacket, Ack, Nak, Interrupt } kind;
  std::string payload;  // a packet's, escapes resolved
};

class Reader {
 public:
  // Largest payload accepted; longer packets are dropped as bad.
  static constexpr std::size_t kMaxPacket = 0x4000;
  void feed(const char* data, std::size_t n, std::vector<Item>& out);

 private:
  enum class State { Idle, Body, Escape, Sum1, Sum2 } state_ = State::Idle;
  std::string body_;
  unsigned sum_ = 0, given_ = 0;
  bool overflow_ = false;
};

// Hex of bytes, two digits each, and back; nullopt for a malformed text.
std::string to_hex(const std::uint8_t* data, std::size_t n);
std::string to_hex(const std::string& bytes);
std::optional<std::vector<std::uint8_t>> from_hex(const std::string& text);
// A register or word value in target (little-endian) byte order.
std::string le32(std::uint32_t v);
std::optional<std::uint32_t> parse_le32(const std::string& text);
// A plain hex number ("1c00" -> 0x1c00); nullopt unless all of it is hex.
std::optional<std::uint64_t> parse_hex(const std::string& text);

}  // namespace sim::host::gdb
