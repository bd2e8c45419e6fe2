// `monitor` commands: the board's time and registers, a restart, and the
// inputs a user gives the board (touch, keys, buttons, console), each held
// for a while of virtual time from now, as a script's would be.
#include <charconv>
#include <cstdio>
#include <sstream>

#include "core/duration.h"
#include "host/gdb/target.h"
#include "host/media/png.h"
#include "machine/hold.h"

namespace sim::host::gdb {

namespace {

// The ranges here and in the usage replies are plain text, while monitor() checks against kWidth,
// kHeight and kKeys and takes a missing HOLD from kDefaultHold. When one of those constants
// changes, these strings have to be changed by hand.
constexpr char kHelp[] =
    "monitor time                virtual time, instructions executed, MCLK\n"
    "monitor restart             a fresh board from the same image, with what the debugger wrote\n"
    "                            into SDRAM (`load`) put back, halted at its start\n"
    "monitor banked              the registers of every processor mode\n"
    "monitor touch X Y [HOLD]    touch the panel at pixel X (0-319), Y (0-239), for HOLD (150ms)\n"
    "monitor key N [HOLD]        press the keypad key of scan code N (0-15)\n"
    "monitor button left|right [HOLD]\n"
    "                            press a push button\n"
    "monitor uart TEXT           send TEXT to UART0 (escapes as in scripts: \\r \\n \\t \\0 \\\\ \\xHH)\n"
    "monitor screenshot FILE     write the LCD panel to a PNG file\n"
    "monitor snapshot save FILE  write the whole board to a snapshot file\n"
    "monitor snapshot load FILE  go on from a snapshot file of this image (then `maintenance flush register-cache`)\n"
    "An input starts at the present virtual time; the board sees it once it runs (continue, stepi).\n";

// A decimal number from lo to hi, nothing else around it.
std::optional<int> decimal(const std::string& s, int lo, int hi) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars takes a leading minus, and "-0" would pass a range starting at 0, so the sign is
  // refused by itself. The end check refuses trailing text: "12x" stops at the x. A number too big
  // for int comes back as an error in ec, with v still 0, so the range check alone would let it
  // through.
  if (s.empty() || s[0] == '-' || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
    return std::nullopt;
  return v;
}

// C escapes resolved; nullopt for a malformed one.
std::optional<std::string> unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A backslash as the last character has nothing to escape, so the whole text is refused.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // Takes one digit only, not C's octal form: \012 gives a zero byte followed by the
      // characters 1 and 2.
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        int v = 0;
        // Both digits have to be there: for \x4 at the end of the text the parse stops short of i
        // + 3 and the text is refused. For \x41, i is 1 at the x, the digits are at 2 and 3, the
        // byte is 0x41, and i moves on to 3 so that the loop's own step goes past the last digit.
        auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + std::min(s.size(), i + 3), v, 16);
        if (ec != std::errc() || end != s.data() + i + 3) return std::nullopt;
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::string at_now(Engine& e) {
  char b[64];
  std::snprintf(b, sizeof b, "at virtual time %.6f s", to_seconds(e.now()));
  return b;
}

}  // namespace

// The order matters: the debugger's writes go back into the new board, so they have to follow
// engine_.restart(), and the pc is read last so that it is the new board's. The reply asks for a
// register flush because gdb would otherwise go on showing the registers it cached before the
// restart.
Target::Reply Target::restart() {
  engine_.restart();
  restore_written();
  engine_.pause();  // the debugger still sees the board halted
  char text[200];
  std::snprintf(text, sizeof text,
                "board restarted: halted at 0x%08x, virtual time 0 (then `maintenance flush register-cache`)\n",
                engine_.board().cpu.pc());
  return {"OK", {text}, Reply::Answer};
}

// Splits the command at whitespace into a first word and args, then picks the branch by that word.
// The uart, screenshot and snapshot branches go back to the raw command instead, since splitting
// would lose the spacing of their text. Output goes to the debugger's console ahead of the closing
// OK or E01, so a refusal can still explain itself.
Target::Reply Target::monitor(const std::string& command) {
  std::istringstream in(command);
  std::string word;
  in >> word;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  Reply r{"OK", {}, Reply::Answer};
  // A command that cannot be carried out says why, then fails (gdb takes no text with an error here).
  auto refuse = [](const std::string& why) { return Reply{"E01", {why + "\n"}, Reply::Answer}; };
  // A missing argument means the default hold, while a malformed or zero one gives nullopt, which
  // the callers answer with their usage text. Both cases have to stay apart, or a mistyped
  // duration would pass for the default.
  auto hold_at = [&args](std::size_t i) -> std::optional<Time> {
    if (args.size() <= i) return kDefaultHold;
    std::optional<Time> t = parse_duration(args[i]);
    if (!t || *t == 0) return std::nullopt;
    return t;
  };
  Board& b = engine_.board();
  char text[200];
  if (word == "time") {
    std::snprintf(text, sizeof text, "virtual time %.9f s, %llu instructions, MCLK %llu Hz\n",
                  to_seconds(engine_.now()),
                  static_cast<unsigned long long>(b.cpu.instructions()),
                  static_cast<unsigned long long>(b.mclk.hz()));
    r.output.push_back(text);
  } else if (word == "restart" || word == "reset") {
    return restart();
  } else if (word == "banked") {
    r.output.push_back(banked_table());
  } else if (word == "touch") {
    // The size test guards the indexing; with fewer than two arguments x and y stay empty and the
    // usage reply below covers that case too.
    std::optional<int> x = args.size() >= 2 ? decimal(args[0], 0, board::Touchscreen::kWidth - 1) : std::nullopt;
    std::optional<int> y = args.size() >= 2 ? decimal(args[1], 0, board::Touchscreen::kHeight - 1) : std::nullopt;
    std::optional<Time> hold = hold_at(2);
    if (!x || !y || !hold || args.size() > 3) return refuse("usage: monitor touch X Y [HOLD], X 0-319, Y 0-239");
    b.touchscreen.touch_for(*x, *y, *hold);
    r.output.push_back("touch at " + std::to_string(*x) + "," + std::to_string(*y) + " for " +
                       format_duration(*hold) + " " + at_now(engine_) + "\n");
  } else if (word == "key") {
    std::optional<int> code = !args.empty() ? decimal(args[0], 0, board::Keypad::kKeys - 1) : std::nullopt;
    std::optional<Time> hold = hold_at(1);
    if (!code || !hold || args.size() > 2) return refuse("usage: monitor key N [HOLD], N a scan code 0-15");
    b.keypad.press_for(*code, *hold);
    r.output.push_back("key " + std::to_string(*code) + " for " + format_duration(*hold) + " " + at_now(engine_) +
                       "\n");
  } else if (word == "button") {
    bool left = !args.empty() && args[0] == "left", right = !args.empty() && args[0] == "right";
    std::optional<Time> hold = hold_at(1);
    if (!(left || right) || !hold || args.size() > 2) return refuse("usage: monitor button left|right [HOLD]");
    // Anything but left or right was refused above, so not left means right here.
    b.push_buttons.press_for(left ? board::PushButtons::Button::kLeft : board::PushButtons::Button::kRight, *hold);
    r.output.push_back(args[0] + " button for " + format_duration(*hold) + " " + at_now(engine_) + "\n");
  } else if (word == "uart") {
    // The rest of the line as it stands, after one space.
    std::size_t from = command.find("uart") + 4;
    // Only one separator is dropped, so "uart  hi" with two spaces sends a space and then "hi". A
    // bare "uart" leaves from at the end of the command; the test avoids a substr beyond it, which
    // would throw, and the empty text is refused below.
    std::optional<std::string> bytes = unescape(from < command.size() ? command.substr(from + 1) : "");
    if (!bytes || bytes->empty()) return refuse("usage: monitor uart TEXT (escapes \\r \\n \\t \\0 \\\\ \\xHH)");
    engine_.machine().uart0_send(*bytes);
    r.output.push_back(std::to_string(bytes->size()) + " bytes to UART0 " + at_now(engine_) + "\n");
  } else if (word == "screenshot") {
    std::size_t from = command.find("screenshot") + 10;
    // Taken from the raw command so that a file name may contain spaces.
    std::string file = from < command.size() ? command.substr(from + 1) : "";
    if (file.empty()) return refuse("usage: monitor screenshot FILE.png");
    std::string error;
    if (!write_panel_png(file, b.lcd_panel, &error)) return refuse("screenshot: " + error);
    r.output.push_back("the panel " + at_now(engine_) + " written to " + file + "\n");
  } else if (word == "snapshot") {
    if (!reverse_) return refuse("snapshot: no debugger attached");
    // The tail keeps its leading space, which does no harm because monitor_snapshot splits it at
    // whitespace again. A file name with a space therefore counts as an extra argument and is
    // refused, unlike in screenshot.
    Reverse::Said said = reverse_->monitor_snapshot(command.substr(command.find("snapshot") + 8));
    if (!said.ok) return refuse(said.text);
    r.output.push_back(said.text);
  } else if (word == "help" || word.empty()) {
    r.output.push_back(kHelp);
  } else {
    return refuse("unknown monitor command \"" + word + "\"; try `monitor help`");
  }
  return r;
}

}  // namespace sim::host::gdb
