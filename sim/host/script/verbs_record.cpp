// Script verbs of the GIF recording: record-start FILE.gif, record-stop. A
// recording still going when the run ends is finished then.
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "host/media/gif_recorder.h"
#include "host/script/verbs.h"

namespace sim::host {

namespace {

void check_gif_name(const std::string& f) {
  std::string ext = f.size() > 4 ? f.substr(f.size() - 4) : "";
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext != ".gif") throw ScriptError("record-start: a file name ending in .gif, not \"" + f + "\"");
}

// One recorder per engine, kept alive by the engine itself, so that it lasts
// as long as the engine's frames can reach it and no longer.
PanelRecorder& recorder_of(Engine& e) {
  static std::mutex mu;
  static std::map<const Engine*, std::weak_ptr<PanelRecorder>> recorders;
  std::lock_guard<std::mutex> lock(mu);
  for (auto it = recorders.begin(); it != recorders.end();) it = it->second.expired() ? recorders.erase(it) : ++it;
  std::weak_ptr<PanelRecorder>& slot = recorders[&e];
  if (std::shared_ptr<PanelRecorder> r = slot.lock()) return *r;
  auto r = std::make_shared<PanelRecorder>(e);
  e.on_restart([r](Machine&) {});
  slot = r;
  return *r;
}

}  // namespace

void add_record_verbs(std::map<std::string, Verb>& v) {
  v["record-start"] = {1, 1, [](const Args& a) -> ScriptStep {
                         check_gif_name(a[0]);
                         std::string file = a[0];
                         return [file](ScriptContext& c) {
                           std::string error;
                           std::unique_ptr<GifWriter> w = GifWriter::to_file(file, &error);
                           if (!w) return c.fail(error);
                           recorder_of(c.engine).start(std::move(w));
                         };
                       }};
  v["record-stop"] = {0, 0, [](const Args&) -> ScriptStep {
                        return [](ScriptContext& c) {
                          std::unique_ptr<GifWriter> w = recorder_of(c.engine).stop();
                          if (!w) return c.fail("no recording is going");
                          if (!w->ok()) c.fail(w->error());
                        };
                      }};
}

}  // namespace sim::host
