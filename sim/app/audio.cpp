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
  for (const host::Preload& p : host::default_preloads(implicit ? default_asset_dir() : opt.assets)) {
    if (implicit && !std::filesystem::exists(p.file)) {
      std::fprintf(stderr, "s3cev40-sim: warning: no %s (build the assets target or give --assets)\n", p.file.c_str());
      continue;
    }
    list.push_back(p);
  }
  for (const host::Preload& p : opt.preloads) host::merge_preload(list, p);
  std::vector<std::uint8_t>& sdram = m.board().sdram_mem;
  host::place_preloads(sdram.data(), Cpu::kSdramBase, static_cast<std::uint32_t>(sdram.size()), list);
}

AudioEndpoints::AudioEndpoints(Engine& e, const Options& opt) : engine_(e) {
  if (!opt.audio_out.empty()) {
    speaker_ = std::make_shared<host::SpeakerTrack>(opt.audio_out, kIisFrameRate);
    std::shared_ptr<host::SpeakerTrack> w = speaker_;
    e.on_audio([this, w](soc::AudioFrame f, double) { w->play(offset_ + engine_.now(), f); });
    e.on_restart([this, w](Machine&) { offset_ = w->end(); });
  }
  if (!opt.mic.empty()) {
    auto source = std::make_shared<host::TimelineMic>(host::read_wav_frames(opt.mic, kIisFrameRate), kIisFrameRate);
    Engine* engine = &e;
    auto plug = [source, engine](Machine& m) {
      m.board().codec.set_microphone([source, engine] { return source->at(engine->now()); });
    };
    plug(e.machine());
    e.on_restart(plug);
  }
}

void AudioEndpoints::close() {
  if (speaker_) speaker_->close(offset_ + engine_.now());
}

}  // namespace sim::app
