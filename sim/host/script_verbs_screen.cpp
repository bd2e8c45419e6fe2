// Script verbs of the display: the panel to a PNG, and text read back off it (X Y SIZE "TEXT").
#include <memory>

#include "host/png.h"
#include "host/screen_text.h"
#include "host/script_verbs.h"

namespace sim::host {

namespace {

struct TextAt {
  int x, y, size;
  std::string text;
};

// Shared by the check and the run of both text verbs. It reads a[3] without looking at the size of
// the list, so a verb that uses it must require at least four arguments.
TextAt text_at(const Args& a) {
  // A braced list is evaluated left to right, so with several bad numbers the error is about the
  // first.
  return {static_cast<int>(script_integer(a[0], 0, board::LcdPanel::kWidth - 1)),
          static_cast<int>(script_integer(a[1], 0, board::LcdPanel::kHeight - 1)),
          static_cast<int>(script_integer(a[2], 1, 2)), a[3]};
}

}  // namespace

void add_screen_verbs(std::map<std::string, Verb>& v) {
  v["screenshot"] = {1, 1, no_check, [](ScriptContext& c, const Args& a) {
                       std::string error;
                       // The reason for a failed write comes back in error and becomes part of the
                       // failure message.
                       if (!write_panel_png(a[0], c.machine().board().lcd_panel, &error))
                         c.fail(c.where + ": screenshot: " + error);
                     }};
  v["expect-text"] = {4, 4, [](const Args& a) { text_at(a); },
                      [](ScriptContext& c, const Args& a) {
                        TextAt t = text_at(a);
                        // One cell is read for each byte of TEXT, so the comparison below covers
                        // just that stretch and ignores what follows it on the panel.
                        int n = static_cast<int>(t.text.size());
                        std::string seen = panel_text(c.machine(), t.x, t.y, n, t.size);
                        if (seen != t.text)
                          c.fail(c.where + ": expect-text: (" + a[0] + ", " + a[1] + ") reads \"" + seen +
                                 "\", not \"" + t.text + "\":\n" + panel_cells(c.machine(), t.x, t.y, n, t.size));
                      }};
  v["wait-text"] = {4, 5,
                    [](const Args& a) {
                      text_at(a);
                      check_duration_arg(a, 4);
                    },
                    [](ScriptContext& c, const Args& a) {
                      TextAt t = text_at(a);
                      // The condition is called after this function has returned, so it captures
                      // the engine pointer and a copy of t, and no reference to c or a.
                      Engine* e = &c.engine;
                      // The screen is read again only when its picture changed.
                      auto seen = std::make_shared<std::uint64_t>(~0ull);
                      // The counter is shared through a pointer because the lambda's own captures
                      // are const, and so that copies of the condition keep one count.
                      c.wait_for(
                          [e, t, seen] {
                            const board::LcdPanel& panel = e->board().lcd_panel;
                            // Starting from ~0 makes the first call read the panel even if nothing
                            // is drawn after the line begins. With changes() at 7, the first call
                            // reads, later calls at 7 return false at once, and 8 causes another
                            // read.
                            if (panel.changes() == *seen) return false;
                            *seen = panel.changes();
                            return panel_text(e->machine(), t.x, t.y, static_cast<int>(t.text.size()), t.size) ==
                                   t.text;
                          },
                          timeout_arg(a, 4), "wait-text \"" + t.text + "\"");
                    }};
}

}  // namespace sim::host
