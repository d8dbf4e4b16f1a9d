#pragma once
// Sound: sounds made by code (a small synthesizer) registered by name, played on a fixed set
// of channels with priorities. With an audio device the host's audio output plays them; without
// one (CI, a dummy audio driver failing, or audio switched off) everything works silently and
// a voice "plays" for its length, counted by tick().

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dd {

/// A playing voice; handles start at 1 and never repeat. kNoSound means "nothing playing".
using SoundHandle = std::int64_t;
inline constexpr SoundHandle kNoSound = 0;

/// Mono signed 16-bit samples.
struct PcmBuffer {
  int sample_rate = 44100;
  std::vector<std::int16_t> samples;
  /// Length in seconds.
  double seconds() const { return sample_rate > 0 ? double(samples.size()) / sample_rate : 0.0; }
};

/// Attack-decay-sustain-release envelope; times in seconds, sustain as a level 0..1.
/// The release ends at the end of the sound; sustain lasts whatever remains.
struct SoundEnvelope {
  double attack_s = 0.005;
  double decay_s = 0.05;
  double sustain = 0.7;
  double release_s = 0.05;
};

enum class Waveform { sine, square, triangle, saw };

/// Code-made sounds. Volume is 0..1 of full scale; results are clipped, never wrap.
namespace synth {
/// A steady tone.
PcmBuffer tone(double frequency_hz, double seconds, Waveform wave = Waveform::sine,
               SoundEnvelope env = {}, double volume = 0.5, int sample_rate = 44100);
/// A tone whose pitch glides from f0 to f1 (exponentially) over its length.
PcmBuffer chirp(double f0_hz, double f1_hz, double seconds, Waveform wave = Waveform::sine,
                SoundEnvelope env = {}, double volume = 0.5, int sample_rate = 44100);
/// White noise (seeded, so the same call gives the same samples), low-passed by smoothing 0..1.
PcmBuffer noise(double seconds, SoundEnvelope env = {}, double volume = 0.5, double smoothing = 0.0,
                std::uint32_t seed = 1, int sample_rate = 44100);
/// Silence of a length.
PcmBuffer silence(double seconds, int sample_rate = 44100);
/// Parts one after another (all at the first part's sample rate).
PcmBuffer concat(const std::vector<PcmBuffer>& parts);
/// Parts summed sample by sample, starting together; as long as the longest.
PcmBuffer mix(const std::vector<PcmBuffer>& parts);
}  // namespace synth

struct SoundOptions {
  bool open_device = true;  ///< try to open an audio device; false = always silent
  int channels = 16;        ///< voices that can play at once
};

class SoundSystem {
 public:
  explicit SoundSystem(SoundOptions options = {});
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  /// True when an audio device is open (sounds are heard).
  bool has_device() const;
  /// Registers (or replaces) a sound under a name; false for an empty buffer.
  bool register_sound(std::string name, PcmBuffer pcm);
  /// True when a sound of that name is registered.
  bool has_sound(std::string_view name) const;
  /// Length of a registered sound in seconds (0 when unknown).
  double length_s(std::string_view name) const;

  /// Starts a sound. When every channel is busy the lowest-priority voice with a priority not
  /// above this one is stopped to make room; when every voice has a higher priority nothing
  /// plays. Returns the voice, or kNoSound for an unknown name or no free channel.
  SoundHandle play(std::string_view name, int priority, bool loop);
  /// Stops a voice; unknown or finished handles are ignored.
  void stop(SoundHandle handle);
  /// Stops every voice.
  void stop_all();
  /// True while the voice plays (looping voices until stopped).
  bool is_playing(SoundHandle handle) const;
  /// Voices playing now.
  std::size_t playing_count() const;
  /// Once per frame: ends voices whose sound is over (silent mode counts seconds given here).
  void tick(double seconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dd
