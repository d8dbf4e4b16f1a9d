/*
 * Builds 16-bit sample buffers from formulas and plays registered ones on a fixed row of voices,
 * where a voice's index is also its device channel. SoundSystem::play() finds a sound by name,
 * picks a channel and records a voice; stop() and is_playing() later search for that voice by its
 * handle. With a device, the device decides whether a voice still sounds; without one, the seconds
 * given to tick() do, so silent voices end only if tick() is called. A process-wide flag keeps the
 * device with one SoundSystem at a time.
 */
#include "runtime/sound/sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/log/log.h"
#include "runtime/sound/audio_output.h"

namespace dd {
namespace {

constexpr double kPi = 3.14159265358979323846;

// With the default envelope and a total of 1 s, t = 0.03 is halfway through the decay: 1 - 0.3 *
// 0.025 / 0.05 = 0.85.
double envelope_at(const SoundEnvelope& e, double t, double total) {
  double a;
  if (e.attack_s > 0 && t < e.attack_s) a = t / e.attack_s;
  else if (e.decay_s > 0 && t < e.attack_s + e.decay_s) a = 1.0 - (1.0 - e.sustain) * (t - e.attack_s) / e.decay_s;
  else a = e.sustain;
  // The release is a separate factor, so a sound too short to finish its attack and decay still
  // fades to zero at its end. With a release of 0.05 s, the factor is 0.5 when 0.025 s remain.
  double r = e.release_s > 0 ? std::clamp((total - t) / e.release_s, 0.0, 1.0) : 1.0;
  return a * r;
}

// The triangle starts at -1, crosses 0 at phase 0.25, peaks at 1 at 0.5 and falls back. Sine
// leaves the switch for the return below it.
double wave_at(Waveform w, double phase) {  // phase in cycles, 0..1
  switch (w) {
    case Waveform::square: return phase < 0.5 ? 1.0 : -1.0;
    case Waveform::triangle: return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    case Waveform::saw: return 2.0 * phase - 1.0;
    case Waveform::sine: break;
  }
  return std::sin(2.0 * kPi * phase);
}

// Clamping comes before scaling, so a loud value such as 1.5 becomes 32767 instead of wrapping to
// a negative sample.
std::int16_t to_sample(double v) {
  return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// Rounds to the nearest sample: 0.01 s at 44100 gives 441. A length or rate that is not positive
// gives 0, hence an empty buffer, which register_sound() refuses.
std::size_t sample_count(double seconds, int rate) {
  return seconds > 0 && rate > 0 ? static_cast<std::size_t>(std::lround(seconds * rate)) : 0;
}

template <class FrequencyAt>
PcmBuffer oscillator(FrequencyAt freq, double seconds, Waveform wave, const SoundEnvelope& env, double volume, int rate) {
  PcmBuffer out;
  out.sample_rate = rate;
  const std::size_t n = sample_count(seconds, rate);
  out.samples.resize(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    out.samples[i] = to_sample(volume * envelope_at(env, t, seconds) * wave_at(wave, phase));
    // The phase is accumulated rather than computed as frequency times time, so the wave stays
    // continuous while a chirp changes pitch. The envelope, by contrast, depends on the time
    // alone.
    phase += freq(t) / rate;
    // Keeps only the fraction of a cycle, the range wave_at() expects, even when one step is
    // longer than a cycle.
    phase -= std::floor(phase);
  }
  return out;
}

// Only one sound system in a process owns the audio device; others stay silent.
std::atomic<bool> g_device_taken{false};

}  // namespace

namespace synth {

PcmBuffer tone(double frequency_hz, double seconds, Waveform wave, SoundEnvelope env, double volume, int sample_rate) {
  return oscillator([&](double) { return frequency_hz; }, seconds, wave, env, volume, sample_rate);
}

PcmBuffer chirp(double f0_hz, double f1_hz, double seconds, Waveform wave, SoundEnvelope env, double volume,
                int sample_rate) {
  // Equal times multiply the pitch by equal factors: from 220 to 880 Hz the ratio is 4, so halfway
  // the pitch is 220 * 4^0.5 = 440. If either end is not positive the ratio is 1 and the pitch
  // stays at f0.
  const double ratio = f0_hz > 0 && f1_hz > 0 ? f1_hz / f0_hz : 1.0;
  return oscillator([&](double t) { return f0_hz * std::pow(ratio, t / seconds); }, seconds, wave, env, volume,
                    sample_rate);
}

PcmBuffer noise(double seconds, SoundEnvelope env, double volume, double smoothing, std::uint32_t seed, int sample_rate) {
  PcmBuffer out;
  out.sample_rate = sample_rate;
  const std::size_t n = sample_count(seconds, sample_rate);
  out.samples.resize(n);
  // A xorshift generator started at 0 would give only zeros, so a zero seed is replaced by a fixed
  // one.
  std::uint32_t x = seed ? seed : 0x9e3779b9u;
  // Kept below 1 because at 1 no new noise would enter and the output would stay at 0.
  const double s = std::clamp(smoothing, 0.0, 0.999);
  double y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double white = double(x) / double(std::numeric_limits<std::uint32_t>::max()) * 2.0 - 1.0;
    // A one-pole low-pass filter: with s = 0.5, two inputs of 1 give 0.5 and then 0.75. More
    // smoothing also makes the noise quieter.
    y = y * s + white * (1.0 - s);
    out.samples[i] = to_sample(volume * envelope_at(env, double(i) / sample_rate, seconds) * y);
  }
  return out;
}

PcmBuffer silence(double seconds, int sample_rate) {
  PcmBuffer out;
  out.sample_rate = sample_rate;
  out.samples.assign(sample_count(seconds, sample_rate), 0);
  return out;
}

// Samples are copied without resampling, so the parts need to share one rate. An empty list gives
// an empty buffer at the default rate.
PcmBuffer concat(const std::vector<PcmBuffer>& parts) {
  PcmBuffer out;
  if (!parts.empty()) out.sample_rate = parts.front().sample_rate;
  for (const PcmBuffer& p : parts) out.samples.insert(out.samples.end(), p.samples.begin(), p.samples.end());
  return out;
}

PcmBuffer mix(const std::vector<PcmBuffer>& parts) {
  PcmBuffer out;
  if (parts.empty()) return out;
  out.sample_rate = parts.front().sample_rate;
  std::size_t n = 0;
  for (const PcmBuffer& p : parts) n = std::max(n, p.samples.size());
  // Summed as int so that the total is clipped once at the end: 30000 + 10000 becomes 32767 and
  // does not wrap. Parts need one common rate here too.
  std::vector<int> sum(n, 0);
  for (const PcmBuffer& p : parts) {
    for (std::size_t i = 0; i < p.samples.size(); ++i) sum[i] += p.samples[i];
  }
  out.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.samples[i] = static_cast<std::int16_t>(std::clamp(sum[i], -32767, 32767));
  return out;
}

}  // namespace synth

struct SoundSystem::Impl {
  struct Sound {
    PcmBuffer pcm;
    ClipId clip = kNoClip;
  };
  struct Voice {
    // kNoSound marks the slot as free; the other fields then mean nothing.
    SoundHandle handle = kNoSound;
    std::string sound;
    int priority = 0;
    bool loop = false;
    double remaining_s = 0;
  };

  SoundOptions options;
  std::unique_ptr<AudioOutput> device;
  // std::less<> lets a string_view be looked up without building a string.
  std::map<std::string, Sound, std::less<>> sounds;
  std::vector<Voice> voices;
  SoundHandle next_handle = 1;

  // A voice can keep its handle after its sound has ended, until tick() clears it or play() reuses
  // the slot; such a channel counts as not busy.
  bool channel_busy(std::size_t ch) const {
    const Voice& v = voices[ch];
    if (v.handle == kNoSound) return false;
    if (device) return device->playing(static_cast<int>(ch));
    return v.loop || v.remaining_s > 0;
  }

  void free_channel(std::size_t ch) {
    if (device && voices[ch].handle != kNoSound) device->halt(static_cast<int>(ch));
    voices[ch] = Voice{};
  }

  // Handles are not reused, so the handle of a voice whose channel has since been taken over
  // matches nothing.
  int find_voice(SoundHandle h) const {
    if (h == kNoSound) return -1;
    for (std::size_t i = 0; i < voices.size(); ++i) {
      if (voices[i].handle == h) return static_cast<int>(i);
    }
    return -1;
  }
};

SoundSystem::SoundSystem(SoundOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->options.channels = std::max(1, options.channels);
  impl_->voices.resize(static_cast<std::size_t>(impl_->options.channels));
  // exchange() tests and claims the flag in one step. open_device is checked first so that a
  // system meant to be silent does not claim it.
  if (options.open_device && !g_device_taken.exchange(true)) {
    std::string why;
    impl_->device = open_audio_output(impl_->options.channels, why);
    if (!impl_->device) {
      log_line("SND: no audio device (" + why + "); sound is silent");
      g_device_taken = false;
    }
  }
}

SoundSystem::~SoundSystem() {
  if (!impl_->device) return;
  // Channels are halted before clips are released, since a clip must not be playing when freed.
  // The flag is given back last, once the device is closed and another system may open it.
  for (std::size_t ch = 0; ch < impl_->voices.size(); ++ch) impl_->device->halt(static_cast<int>(ch));
  for (auto& [name, s] : impl_->sounds) impl_->device->release(s.clip);
  impl_->device.reset();
  g_device_taken = false;
}

bool SoundSystem::has_device() const { return impl_->device != nullptr; }

bool SoundSystem::register_sound(std::string name, PcmBuffer pcm) {
  // A refused buffer leaves a sound already registered under the name as it was.
  if (pcm.samples.empty() || pcm.sample_rate <= 0) return false;
  Impl& im = *impl_;
  auto it = im.sounds.find(name);
  if (it != im.sounds.end()) {
    for (std::size_t ch = 0; ch < im.voices.size(); ++ch) {
      if (im.voices[ch].sound == name) im.free_channel(ch);
    }
    if (im.device) im.device->release(it->second.clip);
    im.sounds.erase(it);
  }
  Impl::Sound s;
  if (im.device) {
    std::string why;
    s.clip = im.device->prepare(pcm, why);
    // The sound is registered even so, which keeps has_sound() and length_s() working for it.
    if (s.clip == kNoClip) log_line("SND: cannot prepare sound " + name + ": " + why);
  }
  s.pcm = std::move(pcm);
  im.sounds.emplace(std::move(name), std::move(s));
  return true;
}

bool SoundSystem::has_sound(std::string_view name) const { return impl_->sounds.find(name) != impl_->sounds.end(); }

double SoundSystem::length_s(std::string_view name) const {
  auto it = impl_->sounds.find(name);
  return it == impl_->sounds.end() ? 0.0 : it->second.pcm.seconds();
}

SoundHandle SoundSystem::play(std::string_view name, int priority, bool loop) {
  Impl& im = *impl_;
  auto it = im.sounds.find(name);
  if (it == im.sounds.end()) {
    log_line("SND: unknown sound " + std::string(name));
    return kNoSound;
  }
  int channel = -1;
  for (std::size_t ch = 0; ch < im.voices.size() && channel < 0; ++ch) {
    if (!im.channel_busy(ch)) channel = static_cast<int>(ch);
  }
  if (channel < 0) {
    // Steal the least important voice (the oldest among equals), never a more important one.
    for (std::size_t ch = 0; ch < im.voices.size(); ++ch) {
      // For priorities 5, 2, 2 with handles 1, 3, 2 and a new sound of priority 2, the first is
      // passed over, the second is taken for now, and the third wins with its lower, older handle.
      const Impl::Voice& v = im.voices[ch];
      if (v.priority > priority) continue;
      if (channel < 0 || v.priority < im.voices[channel].priority ||
          (v.priority == im.voices[channel].priority && v.handle < im.voices[channel].handle)) {
        channel = static_cast<int>(ch);
      }
    }
    if (channel < 0) return kNoSound;
  }
  // Also clears a finished voice left in the slot. A stolen voice is gone even if the device then
  // refuses the new sound.
  im.free_channel(static_cast<std::size_t>(channel));
  if (im.device && it->second.clip != kNoClip) {
    std::string why;
    if (!im.device->play(channel, it->second.clip, loop, why)) {
      log_line("SND: cannot play " + std::string(name) + ": " + why);
      return kNoSound;
    }
  }
  Impl::Voice& v = im.voices[static_cast<std::size_t>(channel)];
  // The number is taken only once the device has accepted the sound, so a refused play uses up no
  // handle.
  v.handle = im.next_handle++;
  v.sound = std::string(name);
  v.priority = priority;
  v.loop = loop;
  v.remaining_s = it->second.pcm.seconds();
  return v.handle;
}

void SoundSystem::stop(SoundHandle handle) {
  int ch = impl_->find_voice(handle);
  if (ch >= 0) impl_->free_channel(static_cast<std::size_t>(ch));
}

void SoundSystem::stop_all() {
  for (std::size_t ch = 0; ch < impl_->voices.size(); ++ch) impl_->free_channel(ch);
}

bool SoundSystem::is_playing(SoundHandle handle) const {
  int ch = impl_->find_voice(handle);
  return ch >= 0 && impl_->channel_busy(static_cast<std::size_t>(ch));
}

std::size_t SoundSystem::playing_count() const {
  std::size_t n = 0;
  for (std::size_t ch = 0; ch < impl_->voices.size(); ++ch) n += impl_->channel_busy(ch) ? 1 : 0;
  return n;
}

void SoundSystem::tick(double seconds) {
  Impl& im = *impl_;
  for (std::size_t ch = 0; ch < im.voices.size(); ++ch) {
    Impl::Voice& v = im.voices[ch];
    if (v.handle == kNoSound) continue;
    if (!v.loop) v.remaining_s -= seconds;
    // No halt is needed, as the channel has already gone quiet. From here on the voice's handle is
    // unknown.
    if (!im.channel_busy(ch)) im.voices[ch] = Impl::Voice{};
  }
}

}  // namespace dd
