#pragma once
// What the web server's endpoints share: reading requests strictly (one
// value per parameter, JSON objects of exactly the keys expected) and the
// forms the board's state and panel leave in.
#include <httplib.h>

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/web/hub.h"

namespace sim::host::web {

using nlohmann::json;

void fail(httplib::Response& res, int status, const std::string& why);
std::string lower(std::string s);

// A decimal index of at most 19 digits.
std::optional<std::uint64_t> parse_index(const std::string& s);
// The query parameter `key` as an index: `absent` when missing, nullopt when malformed or repeated.
std::optional<std::uint64_t> index_param(const httplib::Request& req, const char* key, std::uint64_t absent);
bool only_params(const httplib::Request& req, std::initializer_list<const char*> allowed);
// A JSON object holding exactly `keys`.
std::optional<json> body_object(const httplib::Request& req, std::initializer_list<const char*> keys);
std::optional<int> int_field(const json& j, const char* key, int lo, int hi);
std::optional<bool> bool_field(const json& j, const char* key);
bool has_content_type(const httplib::Request& req, const std::string& type);

// Bytes as a JSON string of code points 0..255, one per byte, so that any
// byte survives (nlohmann refuses strings that are not UTF-8).
std::string latin1_to_utf8(const std::string& bytes);
std::string base64(const std::string& bytes);

// The panel: one byte per pixel as the eye sees it (255 white), two grey
// levels per byte (left pixel high), or a PNG (empty if encoding failed).
std::string gray8(const board::LcdPanel::Image& levels);
std::string gray4(const board::LcdPanel::Image& levels);
std::string encode_png(const board::LcdPanel::Image& levels);

// Every field from the one snapshot.
json state_json(const StateSnapshot& st);
json uart_json(const UartSlice& sl);

}  // namespace sim::host::web
