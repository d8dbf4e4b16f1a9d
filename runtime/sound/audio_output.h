#pragma once
// The audio device behind SoundSystem: prepared clips played on numbered channels. The SDL
// hosts implement it with the SDL mixer, the browser host with Web Audio.

#include <cstdint>
#include <memory>
#include <string>

namespace dd {

struct PcmBuffer;

/// A prepared sound; kNoClip when preparing failed.
using ClipId = std::int64_t;
inline constexpr ClipId kNoClip = 0;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  /// Converts samples to the device's format; kNoClip (and a reason in `why`) on failure.
  virtual ClipId prepare(const PcmBuffer& pcm, std::string& why) = 0;
  /// Frees a clip (it must not be playing).
  virtual void release(ClipId clip) = 0;
  /// Plays a clip on a channel (0 .. channels - 1), once or looping; false (and `why`) on failure.
  virtual bool play(int channel, ClipId clip, bool loop, std::string& why) = 0;
  /// Stops a channel.
  virtual void halt(int channel) = 0;
  /// True while a channel plays.
  virtual bool playing(int channel) const = 0;
};

/// Opens the system's audio output with `channels` channels; nullptr (and `why`) when there is none.
std::unique_ptr<AudioOutput> open_audio_output(int channels, std::string& why);

}  // namespace dd
