// The script parser on any text given to --script.
#include <cstdint>
#include <string>

#include "host/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    sim::host::parse_script(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt");
  } catch (const sim::host::ScriptError&) {
  }
  return 0;
}
