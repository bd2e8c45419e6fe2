// Script verbs of the display: the panel to a PNG, compared with one, text
// read back off it (X Y SIZE "TEXT"), and a wait for a settled picture. The
// panel is what the LCD controller last scanned out of the framebuffer, so
// it may hold a screen the firmware is halfway through drawing.
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/media/png.h"
#include "host/screen/compare.h"
#include "host/screen/text.h"
#include "host/script/verbs.h"

namespace sim::host {

namespace {

struct TextAt {
  int x, y, size;
  std::string text;
};

// A text that leaves the panel could never be read there.
TextAt text_at(const Args& a) {
  TextAt t{static_cast<int>(script_integer(a[0], 0, board::LcdPanel::kWidth - 1)),
           static_cast<int>(script_integer(a[1], 0, board::LcdPanel::kHeight - 1)),
           static_cast<int>(script_integer(a[2], 1, 2)), a[3]};
  std::size_t fits = static_cast<std::size_t>((board::LcdPanel::kWidth - t.x) / (kGlyphWidth * t.size));
  if (t.text.size() > fits || t.y + kGlyphHeight * t.size > board::LcdPanel::kHeight)
    throw ScriptError("the text leaves the panel: " + std::to_string(fits) + " cells of size " + a[2] +
                      " fit there, on " + std::to_string(kGlyphHeight * t.size) + " rows from y " + a[1]);
  return t;
}

constexpr long kPanelPixels = static_cast<long>(board::LcdPanel::kWidth) * board::LcdPanel::kHeight;

struct Region {
  int x, y, w, h;
};

// [X Y W H] [TIMEOUT]: the whole panel without a region.
Region region_arg(const Args& a) {
  if (a.size() < 4) return {0, 0, board::LcdPanel::kWidth, board::LcdPanel::kHeight};
  Region r{static_cast<int>(script_integer(a[0], 0, board::LcdPanel::kWidth - 1)),
           static_cast<int>(script_integer(a[1], 0, board::LcdPanel::kHeight - 1)),
           static_cast<int>(script_integer(a[2], 1, board::LcdPanel::kWidth)),
           static_cast<int>(script_integer(a[3], 1, board::LcdPanel::kHeight))};
  if (r.x + r.w > board::LcdPanel::kWidth || r.y + r.h > board::LcdPanel::kHeight)
    throw ScriptError("the region leaves the panel");
  return r;
}

std::vector<std::uint8_t> region_levels(const board::LcdPanel& p, const Region& r) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(r.w * r.h));
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) out.push_back(p.level(x, y));
  return out;
}

// [X Y W H] [TIMEOUT]: a wait on a region of the panel, looked at each frame:
// until a frame leaves it as the frame before it left it (`settled`), or
// until one shows it otherwise than it was when the line began.
ScriptStep region_wait(const Args& a, const std::string& verb, bool settled) {
  if (a.size() != 0 && a.size() != 1 && a.size() != 4 && a.size() != 5)
    throw ScriptError(verb + ": [X Y W H] [TIMEOUT]");
  Region r = region_arg(a);
  Time timeout = timeout_arg(a, a.size() >= 4 ? 4 : 0);
  return [r, timeout, verb, settled](ScriptContext& c) {
    Engine* e = &c.engine;
    struct Seen {
      std::uint64_t frame;
      std::vector<std::uint8_t> levels;
    };
    const board::LcdPanel& panel = e->board().lcd_panel;
    auto seen = std::make_shared<Seen>(Seen{panel.frames(), region_levels(panel, r)});
    c.wait_for(
        [e, r, seen, settled] {
          const board::LcdPanel& p = e->board().lcd_panel;
          if (p.frames() == seen->frame) return false;
          seen->frame = p.frames();
          std::vector<std::uint8_t> now = region_levels(p, r);
          if (!settled) return now != seen->levels;
          if (now == seen->levels) return true;
          seen->levels = std::move(now);
          return false;
        },
        timeout, verb);
  };
}

}  // namespace

void add_screen_verbs(std::map<std::string, Verb>& all) {
  std::map<std::string, Verb> v;
  v["screenshot"] = {1, 1, [](const Args& a) -> ScriptStep {
                       std::string file = a[0];
                       return [file](ScriptContext& c) {
                         std::string error;
                         if (!write_panel_png(file, c.machine().board().lcd_panel, &error))
                           c.fail(error);
                       };
                     }};
  v["expect-screen"] = {1, 2, [](const Args& a) -> ScriptStep {
                          long allowed = 0;
                          try {
                            if (a.size() > 1) allowed = pixel_tolerance(a[1], kPanelPixels);
                          } catch (const std::invalid_argument& e) {
                            throw ScriptError(e.what());
                          }
                          std::string file = a[0];
                          return [file, allowed](ScriptContext& c) {
                            ScreenMatch m = match_screen(panel_picture(c.machine().board().lcd_panel), file, allowed);
                            if (!m.ok) c.fail(m.message);
                          };
                        }};
  // [X Y W H] [TIMEOUT]: holds the timeline until a frame shows the region otherwise than it was when the line began.
  v["wait-change"] = {0, 5, [](const Args& a) { return region_wait(a, "wait-change", false); }};
  // [X Y W H] [TIMEOUT]: holds the timeline until a frame leaves the region as the frame before it.
  v["wait-settled"] = {0, 5, [](const Args& a) { return region_wait(a, "wait-settled", true); }};
  v["expect-text"] = {4, 4, [](const Args& a) -> ScriptStep {
                        TextAt t = text_at(a);
                        std::string where = "(" + a[0] + ", " + a[1] + ")";
                        return [t, where](ScriptContext& c) {
                          int n = static_cast<int>(t.text.size());
                          std::string seen = panel_text(c.machine(), t.x, t.y, n, t.size);
                          if (seen != t.text)
                            c.fail(where + " reads \"" + seen + "\":\n" + panel_cells(c.machine(), t.x, t.y, n, t.size));
                        };
                      }};
  v["wait-text"] = {4, 5, [](const Args& a) -> ScriptStep {
                      TextAt t = text_at(a);
                      Time timeout = timeout_arg(a, 4);
                      return [t, timeout](ScriptContext& c) {
                        Engine* e = &c.engine;
                        // The screen is read again only when its picture changed.
                        auto seen = std::make_shared<std::uint64_t>(~0ull);
                        c.wait_for(
                            [e, t, seen] {
                              const board::LcdPanel& panel = e->board().lcd_panel;
                              if (panel.changes() == *seen) return false;
                              *seen = panel.changes();
                              return panel_text(e->machine(), t.x, t.y, static_cast<int>(t.text.size()), t.size) ==
                                     t.text;
                            },
                            timeout, "wait-text \"" + t.text + "\"");
                      };
                    }};
  for (auto& [name, verb] : v) {
    verb.reads_panel = true;
    all[name] = std::move(verb);
  }
}

}  // namespace sim::host
