/*
 * Loads sound and picture files into the board's SDRAM and links its audio codec to WAV files on
 * the host. place_assets runs for each board being prepared, while AudioEndpoints registers engine
 * callbacks once and lets them follow the board through restarts. The speaker track is continuous
 * over all boards; the microphone file begins again with each one.
 */
#include "app/audio.h"

#include <cstdio>
#include <filesystem>

namespace sim::app {

namespace {
constexpr double kIisFrameRate = 31250;  // what the firmware programs

// Resolved from the program's own location, so the working directory does not matter unless the
// link cannot be read.
std::string default_asset_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "assets" : (exe.parent_path() / "assets").string();
}
}  // namespace

void place_assets(Machine& m, const Options& opt) {
  bool implicit = opt.assets.empty();
  std::vector<Preload> list;
  for (Preload p : default_preloads(implicit ? default_asset_dir() : opt.assets, m.board().description)) {
    if (!implicit) p.option = "--assets " + opt.assets;
    // Only the default directory is forgiving: with --assets a missing file stays in the list.
    if (implicit && !std::filesystem::exists(p.file)) {
      std::fprintf(stderr, "s3cev40-sim: warning: no %s (build the assets target or give --assets)\n", p.file.c_str());
      continue;
    }
    list.push_back(p);
  }
  for (const Preload& p : opt.preloads) merge_preload(list, p);
  place_preloads(m.board(), list);
}

AudioEndpoints::AudioEndpoints(Engine& e, const Options& opt) : engine_(e) {
  if (!opt.audio_out.empty()) {
    try {
      speaker_ = std::make_shared<host::SpeakerTrack>(opt.audio_out, kIisFrameRate);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string("--audio-out ") + e.what());
    }
    // The callbacks share ownership of the track but reach offset_ through this, so the object
    // must outlive their use.
    std::shared_ptr<host::SpeakerTrack> w = speaker_;
    // Frames may reach the speaker in batches: each is placed at its own time.
    e.on_audio([this, w](soc::AudioFrame f, double) { w->play(offset_ + engine_.board().codec.frame_time(), f); });
    // The new board counts from 0 again: if the track ends at 12 s, its frame at 0.5 s goes to
    // 12.5 s.
    e.on_restart([this, w](Machine&) { offset_ = w->end(); });
  }
  if (!opt.mic.empty()) {
    // Each board hears the file from its own time 0, read as the run takes it.
    std::string path = opt.mic;
    auto open = [path] {
      try {
        return std::make_shared<host::TimelineMic>(std::make_shared<host::WavSource>(path, kIisFrameRate),
                                                  kIisFrameRate);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("--mic ") + e.what());
      }
    };
    // Opened here so that an unusable file fails in the constructor, not at the first frame.
    std::shared_ptr<host::TimelineMic> first = open();
    auto plug = [first, open](Machine& m) mutable {
      std::shared_ptr<host::TimelineMic> mic = first ? first : open();
      first = nullptr;
      board::Uda1341ts& codec = m.board().codec;
      codec.set_microphone([mic, &codec] { return mic->at(codec.frame_time()); });
    };
    // Must come before on_restart copies plug: this call empties first, so the copy opens the file
    // anew for each later board.
    plug(e.machine());
    e.on_restart(plug);
  }
}

void AudioEndpoints::close() {
  if (speaker_) speaker_->close(offset_ + engine_.now());
}

void AudioEndpoints::flush() {
  if (speaker_) speaker_->flush();
}

std::string AudioEndpoints::error() const { return speaker_ ? speaker_->writer().error() : std::string(); }

}  // namespace sim::app
