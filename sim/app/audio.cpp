#include "app/audio.h"

#include <cstdio>
#include <filesystem>

namespace sim::app {

namespace {
constexpr double kIisFrameRate = 31250;  // what the firmware programs

std::string default_asset_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "assets" : (exe.parent_path() / "assets").string();
}
}  // namespace

void place_assets(Machine& m, const Options& opt) {
  bool implicit = opt.assets.empty();
  std::vector<host::Preload> list;
  for (const host::Preload& p :
       host::default_preloads(implicit ? default_asset_dir() : opt.assets, m.board().description)) {
    if (implicit && !std::filesystem::exists(p.file)) {
      std::fprintf(stderr, "s3cev40-sim: warning: no %s (build the assets target or give --assets)\n", p.file.c_str());
      continue;
    }
    list.push_back(p);
  }
  for (const host::Preload& p : opt.preloads) host::merge_preload(list, p);
  host::place_preloads(m.board(), list);
}

AudioEndpoints::AudioEndpoints(Engine& e, const Options& opt) {
  if (!opt.audio_out.empty()) {
    speaker_ = std::make_shared<host::WavWriter>(opt.audio_out, kIisFrameRate);
    std::shared_ptr<host::WavWriter> w = speaker_;
    e.on_audio([w](soc::AudioFrame f, double hz) { w->write(f, hz); });
  }
  if (!opt.mic.empty()) {
    auto source = std::make_shared<host::FrameSource>(host::read_wav_frames(opt.mic, kIisFrameRate));
    auto plug = [source](Machine& m) { m.board().codec.set_microphone([source] { return source->next(); }); };
    plug(e.machine());
    e.on_restart(plug);
  }
}

void AudioEndpoints::close() {
  if (speaker_) speaker_->close();
}

}  // namespace sim::app
