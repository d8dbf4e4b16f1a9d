/*
 * Checks generated sound by measuring its samples, then checks how voices start, end and displace
 * one another. The synthesis tests count rising zero crossings for pitch and take the largest
 * sample for level, so they need no stored reference audio. The playback tests mostly run without
 * a device, where calls to tick alone move time on and results are exact. The last test opens a
 * real or dummy device and has to poll, because there the voices end on the audio thread's clock.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/sound/sound.h"

namespace dd {
namespace {

// Negative and positive swings count alike, and an empty buffer gives 0.
int peak(const PcmBuffer& b) {
  int p = 0;
  for (auto s : b.samples) p = std::max(p, std::abs(int(s)));
  return p;
}

// Sign changes from negative to non-negative: one per cycle of a clean tone.
int rising_crossings(const PcmBuffer& b) {
  int n = 0;
  // Starting at 1 gives each sample a predecessor. A tone that begins at zero has no negative
  // sample before its first rise, so that cycle goes uncounted, one reason callers allow a small
  // tolerance.
  for (std::size_t i = 1; i < b.samples.size(); ++i) n += (b.samples[i - 1] < 0 && b.samples[i] >= 0) ? 1 : 0;
  return n;
}

TEST(Synth, TonesHaveTheirLengthPitchAndLevel) {
  // Sustain is full and the ramps take no time, so the measured peak depends on the requested
  // level alone.
  const SoundEnvelope flat{0.0, 0.0, 1.0, 0.0};
  struct Case {
    Waveform wave;
    double hz;
  };
  for (const Case& c : {Case{Waveform::sine, 440}, Case{Waveform::square, 220}, Case{Waveform::triangle, 880},
                        Case{Waveform::saw, 330}}) {
    PcmBuffer b = synth::tone(c.hz, 0.5, c.wave, flat, 0.5, 22050);
    // 0.5 s at 22050 samples per second is 11025 samples; the 440 Hz case should then show about
    // 220 crossings.
    EXPECT_EQ(b.samples.size(), 11025u);
    EXPECT_DOUBLE_EQ(b.seconds(), 0.5);
    EXPECT_NEAR(rising_crossings(b), c.hz * 0.5, 2) << int(c.wave);
    EXPECT_NEAR(peak(b), 0.5 * 32767, 0.02 * 32767) << int(c.wave);
  }
  // A chirp from 200 to 800 Hz over one second passes through (800-200)/ln(4) cycles.
  PcmBuffer up = synth::chirp(200, 800, 1.0, Waveform::sine, flat, 0.5, 22050);
  // About 433 cycles. A sweep rising linearly in frequency would give 500, so this also pins the
  // exponential shape of the chirp.
  EXPECT_NEAR(rising_crossings(up), 600 / std::log(4.0), 3);
}

TEST(Synth, EnvelopeStartsAndEndsSilentAndLoudnessNeverWraps) {
  PcmBuffer b = synth::tone(440, 0.2, Waveform::sine, SoundEnvelope{0.01, 0.05, 0.5, 0.05}, 0.8);
  EXPECT_LT(std::abs(int(b.samples.front())), 200);
  EXPECT_LT(std::abs(int(b.samples.back())), 200);
  // The sustain level holds half of the full level in the middle.
  PcmBuffer middle;
  // By the midpoint the two opening ramps, 0.06 s together, are over and the closing one has not
  // begun, so this window sees only the sustain level.
  middle.samples.assign(b.samples.begin() + b.samples.size() / 2, b.samples.begin() + b.samples.size() / 2 + 441);
  EXPECT_NEAR(peak(middle), 0.8 * 0.5 * 32767, 500);

  // Too loud is clipped at full scale, never wrapped into the opposite sign.
  PcmBuffer loud = synth::tone(100, 0.1, Waveform::square, SoundEnvelope{0, 0, 1, 0}, 3.0);
  // Sample 10 lies well inside the first half-cycle of a 100 Hz square wave, away from any sign
  // change.
  EXPECT_EQ(loud.samples[10], 32767);
  PcmBuffer summed = synth::mix({loud, loud});
  // Two full-scale samples add up to 65534, which would become -2 if cut to 16 bits.
  EXPECT_EQ(summed.samples[10], 32767);
}

TEST(Synth, NoiseIsRepeatableBySeedAndPartsCombine) {
  EXPECT_EQ(synth::noise(0.1, {}, 0.5, 0.0, 7).samples, synth::noise(0.1, {}, 0.5, 0.0, 7).samples);
  EXPECT_NE(synth::noise(0.1, {}, 0.5, 0.0, 7).samples, synth::noise(0.1, {}, 0.5, 0.0, 8).samples);
  EXPECT_GT(peak(synth::noise(0.1, SoundEnvelope{0, 0, 1, 0}, 0.5)), 10000);

  PcmBuffer a = synth::tone(440, 0.1), b = synth::silence(0.25);
  EXPECT_EQ(synth::concat({a, b}).samples.size(), a.samples.size() + b.samples.size());
  PcmBuffer m = synth::mix({a, b});
  EXPECT_EQ(m.samples.size(), b.samples.size());
  // Mixing with silence must leave samples as they were: parts are summed, not averaged.
  EXPECT_EQ(m.samples[100], a.samples[100]);
  EXPECT_TRUE(synth::tone(440, 0).samples.empty());
}

class SilentSound : public ::testing::Test {
 protected:
  // No device and three channels; the priority test relies on that count to fill them.
  SilentSound() : sound_(SoundOptions{false, 3}) {
    sound_.register_sound("click", synth::tone(880, 0.1));
    sound_.register_sound("clock", synth::tone(440, 1.0));
  }
  SoundSystem sound_;
};

TEST_F(SilentSound, VoicesPlayForTheirLengthAndLoopsUntilStopped) {
  EXPECT_FALSE(sound_.has_device());
  EXPECT_EQ(sound_.play("missing", 100, false), kNoSound);
  const SoundHandle click = sound_.play("click", 100, false);
  const SoundHandle clock = sound_.play("clock", 0, true);
  ASSERT_NE(click, kNoSound);
  ASSERT_NE(clock, kNoSound);
  EXPECT_NE(click, clock);
  EXPECT_TRUE(sound_.is_playing(click));
  sound_.tick(1.0 / 30);
  sound_.tick(1.0 / 30);
  EXPECT_TRUE(sound_.is_playing(click)) << "0.067 s of a 0.1 s sound";
  sound_.tick(1.0 / 30);
  // The fourth tick brings the total to 0.133 s. Nothing is checked after the third, which lands
  // right on the sound's 0.1 s length, where rounding could decide.
  sound_.tick(1.0 / 30);
  EXPECT_FALSE(sound_.is_playing(click));
  // Ten seconds in all, ten times the length of the looped sound.
  for (int i = 0; i < 300; ++i) sound_.tick(1.0 / 30);
  EXPECT_TRUE(sound_.is_playing(clock));
  sound_.stop(clock);
  EXPECT_FALSE(sound_.is_playing(clock));
  sound_.stop(clock);  // stopping twice is harmless
  sound_.stop(kNoSound);

  const SoundHandle a = sound_.play("clock", 0, true);
  const SoundHandle b = sound_.play("click", 0, true);
  EXPECT_EQ(sound_.playing_count(), 2u);
  sound_.stop_all();
  EXPECT_FALSE(sound_.is_playing(a));
  EXPECT_FALSE(sound_.is_playing(b));
  EXPECT_EQ(sound_.playing_count(), 0u);
}

TEST_F(SilentSound, FullChannelsGiveWayToEqualOrHigherPriority) {
  // Three loops take all three channels, and no tick follows, so later changes come only from
  // replacement.
  const SoundHandle low = sound_.play("clock", 0, true);
  const SoundHandle mid_old = sound_.play("clock", 50, true);
  const SoundHandle mid_new = sound_.play("clock", 50, true);
  // Full: a priority-10 sound outranks the 0 voice only.
  const SoundHandle ten = sound_.play("click", 10, false);
  ASSERT_NE(ten, kNoSound);
  EXPECT_FALSE(sound_.is_playing(low));
  EXPECT_TRUE(sound_.is_playing(mid_old));
  // Now 10, 50, 50: a 5 finds nothing it may replace.
  EXPECT_EQ(sound_.play("click", 5, false), kNoSound);
  EXPECT_TRUE(sound_.is_playing(ten));
  // A 50 replaces the 10, then the oldest 50.
  EXPECT_NE(sound_.play("click", 50, false), kNoSound);
  EXPECT_FALSE(sound_.is_playing(ten));
  // All three voices now have priority 50, so age decides and the first one started goes.
  EXPECT_NE(sound_.play("click", 50, false), kNoSound);
  EXPECT_FALSE(sound_.is_playing(mid_old));
  EXPECT_TRUE(sound_.is_playing(mid_new));
}

TEST_F(SilentSound, ReplacingASoundStopsItsVoices) {
  const SoundHandle h = sound_.play("clock", 0, true);
  // The handle belongs to a voice playing the old samples, so replacing them ends it even though
  // it loops.
  EXPECT_TRUE(sound_.register_sound("clock", synth::tone(220, 0.5)));
  EXPECT_FALSE(sound_.is_playing(h));
  EXPECT_DOUBLE_EQ(sound_.length_s("clock"), 0.5);
  EXPECT_FALSE(sound_.register_sound("empty", PcmBuffer{}));
  EXPECT_FALSE(sound_.has_sound("empty"));
}

TEST(SoundDevice, PlaysThroughTheMixerWhenADeviceOpens) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The driver variable must be set before this constructor runs; the 0 passed to setenv keeps a
  // value already in the environment.
  SoundSystem sound;
  if (!sound.has_device()) GTEST_SKIP() << "no audio device, not even the dummy driver";
  SoundSystem second;  // a second system in the process stays silent rather than share channels
  EXPECT_FALSE(second.has_device());
  ASSERT_TRUE(sound.register_sound("blip", synth::chirp(400, 1200, 0.05)));
  const SoundHandle loop = sound.play("blip", 100, true);
  const SoundHandle once = sound.play("blip", 100, false);
  EXPECT_TRUE(sound.is_playing(loop));
  EXPECT_TRUE(sound.is_playing(once));
  // The dummy driver consumes audio in real time on its own thread; a 50 ms sound is over well
  // within a second, unless a busy machine starves that thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline keeps a stalled audio thread from hanging the test; the check after the loop then
  // fails instead.
  while (sound.is_playing(once) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sound.tick(0.01);
  }
  EXPECT_FALSE(sound.is_playing(once));
  EXPECT_TRUE(sound.is_playing(loop));
  sound.stop(loop);
  EXPECT_FALSE(sound.is_playing(loop));
}

}  // namespace
}  // namespace dd
