// IIS streaming by DMA and by polling, observed where a listener would: the
// speaker, the recording buffer and the time things take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio_board.h"

namespace fwtest {
namespace {

constexpr std::uint32_t kClip = 0x0c600000;  // free SDRAM while main does not run

using IisDma = AudioBoard;
using IisPolling = AudioBoard;

// The 32000 frames of four bytes at 31250 frames per second last 1.024 s, so a call that returns
// within 100 us cannot have waited for them. The status must still be 1 at 1.000 s and 0 once the
// interface stops.
TEST_F(IisDma, StartSoundPlaysEveryFrameAtTheFrameRateWhileTheCpuGoesOn) {
  init(kIisDma);
  Time start = h.now();
  EXPECT_LT(timed("iis_play", {kStartSoundAddr, kStartSoundBytes, 0}), us(100)) << "returns as soon as it started";
  EXPECT_EQ(h.call("iis_status"), 1u);
  h.run_for(ms(1000));
  EXPECT_EQ(h.call("iis_status"), 1u) << "still playing at 1.000 s";
  Time end = wait_stopped(s(1));
  EXPECT_EQ(h.call("iis_status"), 0u);

  std::vector<AudioFrame> clip = sdram_frames(h, kStartSoundAddr, kStartSoundBytes);
  ASSERT_EQ(speaker.frames().size(), 32000u);
  EXPECT_TRUE(speaker.frames() == clip) << "every frame, in order, at full volume unchanged";
  // 32000 frames have 31999 gaps between them, hence one period fewer than frames.
  EXPECT_EQ(speaker.times().back() - speaker.times().front(), 31999 * kFramePeriod) << "31250 frames per second";
  EXPECT_NEAR(sim::to_seconds(end - start), 1.024, 0.0005);
  h.run_for(ms(100));
  EXPECT_EQ(speaker.frames().size(), 32000u) << "nothing after the end";
}

TEST_F(IisDma, RecordingFillsTheBufferWithTheMicrophoneInOrder) {
  init(kIisDma);
  // 100 frames more than the buffer holds, so the source cannot run dry before the transfer ends;
  // they are cut off again before the comparison.
  std::vector<AudioFrame> mic = ramp(kRecSizeMin / 4 + 100, 7);
  set_microphone(h, mic);
  // The fill covers one word beyond the buffer. That word must still read 0x55555555 at the end,
  // which shows where the transfer stopped.
  std::memset(h.bytes(kRecBufferMin, kRecSizeMin + 4), 0x55, kRecSizeMin + 4);
  Time start = h.now();
  EXPECT_LT(timed("iis_rec", {kRecBufferMin, kRecSizeMin}), us(100));
  EXPECT_EQ(h.call("iis_status"), 1u);
  Time end = wait_stopped(s(3));
  // 2.56 s at 31250 frames per second is 80000 frames, or 320000 bytes.
  EXPECT_NEAR(sim::to_seconds(end - start), 2.56, 0.0005);
  std::vector<AudioFrame> got = sdram_frames(h, kRecBufferMin, kRecSizeMin);
  mic.resize(got.size());
  EXPECT_TRUE(got == mic) << "the microphone's frames from the first one on";
  EXPECT_EQ(h.read32(kRecBufferMin + kRecSizeMin), 0x55555555u) << "nothing past the buffer";
  EXPECT_TRUE(speaker.frames().empty()) << "recording sends nothing to the speaker";
}

TEST_F(IisDma, LoopingPlaybackRunsUntilPausedAndContinuesWhereItStood) {
  init(kIisDma);
  std::vector<AudioFrame> clip = ramp(250);
  put_frames(h, kClip, clip);
  // 1000 bytes are 250 frames, 8 ms a pass. In 100 ms about 3125 frames go out, so the clip's end
  // is crossed a dozen times and a frame lost or doubled at the seam would shift every later
  // comparison.
  h.call("iis_play", {kClip, 1000, 1});
  h.run_for(ms(100));  // about 12 passes
  EXPECT_EQ(h.call("iis_status"), 1u);
  // A reference, not a copy: it keeps growing as the speaker plays, which is why the count at the
  // pause is saved separately in `at`.
  const auto& f = speaker.frames();
  ASSERT_GT(f.size(), 3000u);
  for (std::size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i], clip[i % 250]) << "frame " << i;

  h.call("iis_pause");
  EXPECT_EQ(h.call("iis_status"), 0u);
  std::size_t at = f.size();
  h.run_for(ms(50));
  EXPECT_EQ(f.size(), at) << "paused";
  h.call("iis_continue");
  h.run_for(ms(10));
  EXPECT_EQ(f[at], clip[at % 250]) << "on from the frame where it stood";
  h.call("iis_pause");
}

TEST_F(IisDma, ASecondPlayWaitsForTheFirstToEnd) {
  init(kIisDma);
  // The first clip lasts 5000 frames of 32 us, 160 ms, so the blocked call must take more than 150
  // ms. The second has another scale, which makes a swap or overlap visible in the joined
  // sequence.
  std::vector<AudioFrame> a = ramp(5000), b = ramp(100, 101);
  put_frames(h, kClip, a);
  put_frames(h, kClip + 0x10000, b);
  Time start = h.now();
  h.call("iis_play", {kClip, 20000, 0});
  Time waited = timed("iis_play", {kClip + 0x10000, 400, 0}, s(2));
  EXPECT_GE(h.now() - start, 5000 * kFramePeriod) << "the second call returned only after the first clip";
  EXPECT_GT(waited, ms(150));
  wait_stopped(s(1));
  std::vector<AudioFrame> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_TRUE(speaker.frames() == both) << "the whole first clip, then the second";
}

TEST_F(IisDma, LengthsKeepTheirLow20Bits) {
  init(kIisDma);
  put_frames(h, kClip, ramp(1000));
  // 0x100000 is bit 20, just above the bits kept, so 400 bytes or 100 frames remain. The 1000
  // frames in memory would let a longer transfer be heard.
  h.call("iis_play", {kClip, 0x100000 + 400, 0});
  wait_stopped(s(1));
  EXPECT_EQ(speaker.frames().size(), 100u);
}

// The channel starts the moment its enable bit is written: that write must
// already carry the count, the request source, reload and interrupt mode
// the transfer runs with, and nothing changes them afterwards.
TEST_F(IisDma, TheChannelIsEnabledByTheWriteThatCompletesItsConfiguration) {
  struct Case {
    const char* what;
    const char* fn;
    std::vector<std::uint32_t> args;
    // Compared under a mask of reload and both interrupt bits, so a looping play must also have
    // its interrupt field at 0 and the other two must have reload clear.
    std::uint32_t final_bits;  // interrupt mode and reload as the transfer runs
  };
  constexpr std::uint32_t kEnable = 1u << 20, kReload = 1u << 21, kIntTerminal = 3u << 22;
  const Case cases[] = {{"one-shot play", "iis_play", {kClip, 400, 0}, kIntTerminal},
                        {"looping play", "iis_play", {kClip, 400, 1}, kReload},
                        {"recording", "iis_rec", {kRecBufferMin, 400}, kIntTerminal}};
  init(kIisDma);
  put_frames(h, kClip, ramp(100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> written;
    // Collects each 32-bit write to BDICNT0 in order, taking the value from the trace line. The
    // callback refers to `written`, so it has to be removed before that vector goes out of scope.
    h.board().bus.set_trace([&](const std::string& line) {
      const std::string reg = " bdma.BDICNT0 = 0x";
      std::size_t at = line.find(reg);
      if (line.find(" W32 ") != std::string::npos && at != std::string::npos)
        written.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(at + reg.size()), nullptr, 16)));
    });
    h.call(c.fn, {c.args[0], c.args[1], c.args.size() > 2 ? c.args[2] : 0});
    h.board().bus.set_trace(nullptr);
    ASSERT_FALSE(written.empty());
    // Starts at one past the end: if no write sets the enable bit, the comparison with the last
    // index fails.
    std::size_t first_enabled = written.size();
    for (std::size_t i = 0; i < written.size(); ++i)
      if (written[i] & kEnable) {
        first_enabled = i;
        break;
      }
    EXPECT_EQ(first_enabled, written.size() - 1) << "enabled by the last write only";
    EXPECT_EQ(written.back() & (kReload | kIntTerminal), c.final_bits);
    // The looping play would not end by itself, and a transfer still running would hold up the
    // next case's call.
    h.call("iis_pause");
    wait_stopped(s(1));
  }
}

TEST_F(IisDma, AnUnknownModeConfiguresNothingAndLeavesPlayAndRecInert) {
  h.call("uda1341ts_init");
  h.call("iis_init", {3});
  for (const char* reg : {"IISCON", "IISMOD", "IISPSR", "IISFCON"})
    EXPECT_EQ(h.board().iis.latched(reg), reg == std::string("IISCON") ? 0x100u : 0u) << reg << " at its reset value";
  put_frames(h, kClip, ramp(100));
  EXPECT_LT(timed("iis_play", {kClip, 400, 0}), us(50));
  std::memset(h.bytes(kRecBufferMin, 400), 0x55, 400);
  h.call("iis_rec", {kRecBufferMin, 400});
  // 100 frames would need only 3.2 ms, so 20 ms is ample for any transfer that had started to show
  // itself.
  h.run_for(ms(20));
  EXPECT_TRUE(speaker.frames().empty());
  EXPECT_EQ(h.read32(kRecBufferMin), 0x55555555u);
}

TEST_F(IisDma, InitInstallsTheEndOfTransferHandlerAndCloseTakesItAway) {
  init(kIisDma);
  EXPECT_EQ(h.read32(0x0c7fff64), h.symbol("isr_bdma0")) << "pISR_BDMA0";
  EXPECT_EQ(h.call("iis_status"), 0u) << "DMA mode waits for a transfer";
  h.call("bdma0_close");
  EXPECT_EQ(h.read32(0x0c7fff64), h.symbol("isr_BDMA0_dummy"));
  std::vector<AudioFrame> clip = ramp(100);
  put_frames(h, kClip, clip);
  h.call("iis_play", {kClip, 400, 0});
  // 20 ms is about 625 frame periods, far beyond the 100 frames of the clip, so what follows the
  // end of the transfer is captured too.
  h.run_for(ms(20));
  EXPECT_EQ(h.call("iis_status"), 1u) << "masked: nothing stops the interface at the end";
  ASSERT_GT(speaker.frames().size(), 100u);
  EXPECT_TRUE(std::equal(clip.begin(), clip.end(), speaker.frames().begin()));
  // Frame 0 of a ramp is (0, -1), so no clip frame counts as silence and exactly 100 must remain.
  EXPECT_EQ(audible(speaker.frames()).size(), 100u) << "then the starved FIFO sends silence";
  EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
}

TEST_F(IisDma, WavImagePlaysItsDataChunk) {
  init(kIisDma);
  std::vector<AudioFrame> clip = ramp(300, 11);
  // A 44-byte header with the tag at 36, its length at 40 and samples from 44. The format fields
  // stay zero, so playback here cannot depend on them.
  std::uint8_t* w = h.bytes(kClip, 44);
  std::memset(w, 0, 44);
  std::memcpy(w, "RIFF\0\0\0\0WAVEfmt ", 16);
  std::memcpy(w + 36, "data", 4);
  std::uint32_t len = 300 * 4;
  std::memcpy(w + 40, &len, 4);
  put_frames(h, kClip + 44, clip);
  put_frames(h, kClip + 44 + len, ramp(50, 999));  // past the chunk
  h.call("iis_playWawFile", {kClip, 0});
  wait_stopped(s(1));
  EXPECT_TRUE(speaker.frames() == clip);
}

TEST_F(IisDma, WavImageWithoutDataTagPlaysNothingAndTheScanStopsAtTheEndOfSdram) {
  init(kIisDma);
  constexpr std::uint32_t kNearEnd = 0x0c7f0000, kSdramEnd = 0x0c800000;
  // No tag from here to the end, but "data" with its length cut off by the end.
  std::uint8_t* p = h.bytes(kNearEnd, kSdramEnd - kNearEnd);
  // Stops 0x1000 bytes short of the end, as the top of SDRAM holds live data such as the interrupt
  // handler slot at 0x0c7fff64.
  for (std::uint32_t i = 0; i < 0xf000; ++i)
    if (p[i] == 'd') p[i] = 'D';
  // The tag takes the bytes at -6 to -3 from the end, leaving two for a four-byte length.
  std::memcpy(h.bytes(kSdramEnd - 6, 4), "data", 4);
  EXPECT_LT(timed("iis_playWawFile", {kNearEnd, 0}, s(5)), s(5));
  h.run_for(ms(10));
  EXPECT_TRUE(speaker.frames().empty());
  EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
}

TEST_F(IisPolling, PlayFeedsTwoSamplesPerFrameAndReturnsWhenTheLastIsQueued) {
  init(kIisPolling);
  put_frames(h, kClip, {{111, 222}, {333, 444}, {555, 666}});
  h.call("iis_play", {kClip, 8, 0});
  h.run_for(ms(1));
  // The interface already runs and sends silence around the clip, so only audible frames are
  // compared. The third frame lies past the 8 bytes and must not appear.
  EXPECT_EQ(audible(speaker.frames()), (std::vector<AudioFrame>{{111, 222}, {333, 444}}));
  EXPECT_EQ(h.call("iis_status"), 1u) << "the interface runs from iis_init on";
}

TEST_F(IisPolling, ATrailingHalfFrameIsNeitherPlayedNorRecorded) {
  init(kIisPolling);
  put_frames(h, kClip, {{111, 222}, {333, 444}});
  // 6 bytes are three halfwords: one whole frame and the left half of the next.
  h.call("iis_play", {kClip, 6, 0});
  h.run_for(ms(1));
  EXPECT_EQ(audible(speaker.frames()), (std::vector<AudioFrame>{{111, 222}}));

  set_microphone(h, ramp(1000, 5));
  std::memset(h.bytes(kRecBufferMin, 16), 0x55, 16);
  h.call("iis_rec", {kRecBufferMin, 6});
  std::uint16_t after;
  // Offset 4 is the third halfword, the half frame's place, which must keep its fill.
  std::memcpy(&after, h.bytes(kRecBufferMin + 4, 2), 2);
  EXPECT_EQ(after, 0x5555) << "the halfword after a 6-byte buffer is left alone";
}

TEST_F(IisPolling, RecordingReadsTheMicrophonePairByPair) {
  init(kIisPolling);
  set_microphone(h, ramp(100000, 5));
  h.call("iis_rec", {kRecBufferMin, 4000}, s(1));
  std::vector<AudioFrame> got = sdram_frames(h, kRecBufferMin, 4000);
  // The receiver has run since iis_init: the first four frames are those
  // that waited in the full FIFO; from then on the microphone's frames follow
  // one another.
  constexpr std::size_t kQueued = 4;
  // Begins at 5 because frame 4 is the first one after the queue and has no predecessor to follow
  // on from. The modulo matches the ramp's wrap from 29995 to 0.
  for (std::size_t i = kQueued + 1; i < got.size(); ++i)
    ASSERT_EQ(got[i].left, (got[i - 1].left + 5) % 30000) << "frame " << i;
  EXPECT_EQ(got[kQueued + 1].right, -got[kQueued + 1].left - 1) << "left and right kept apart";
}

TEST_F(IisPolling, LengthsKeepTheirLow20Bits) {
  init(kIisPolling);
  put_frames(h, kClip, {{1, 2}, {3, 4}, {5, 6}});
  h.call("iis_play", {kClip, 0x100000 + 8, 0});
  h.run_for(ms(1));
  EXPECT_EQ(audible(speaker.frames()), (std::vector<AudioFrame>{{1, 2}, {3, 4}}));
}

}  // namespace
}  // namespace fwtest
