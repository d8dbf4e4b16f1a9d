// Audio output through SDL_mixer.
#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "runtime/log/log.h"
#include "runtime/sound/audio_output.h"
#include "runtime/sound/sound.h"

namespace dd {
namespace {

// ALSA prints its own complaints (no sound card, no default device) on stderr, where they fill
// the player's terminal; they go to the game's log instead.
void alsa_to_log(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  // Entries longer than 511 characters are cut here, since vsnprintf stops at the buffer's size
  // and still ends the text with a zero.
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::string entry = std::string("SND: ALSA ") + (function ? function : "?") + ": " + text;
  // ALSA passes 0 when no error code belongs to the message, so the reason in brackets is added
  // only for a nonzero code.
  if (err) entry += std::string(" (") + snd_strerror(err) + ")";
  (void)file;
  (void)line;
  log_line(entry);
}

// A WAV file in memory lets the mixer convert rate and channels to the device's format.
Mix_Chunk* make_chunk(const PcmBuffer& pcm) {
  // Two bytes per sample follow a 44-byte header. For 1000 samples at 22050 Hz, data_bytes is
  // 2000, the buffer 2044, the RIFF size field 2036 (all but the first 8 bytes) and the byte rate
  // 44100.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(pcm.samples.size() * 2);
  std::vector<std::uint8_t> wav(44 + data_bytes);
  // WAV fields are little-endian; writing byte by byte keeps that true whatever the host's byte
  // order.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    wav[at] = static_cast<std::uint8_t>(v);
    wav[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  std::memcpy(&wav[0], "RIFF", 4);
  put32(4, 36 + data_bytes);
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, 1);  // mono
  put32(24, static_cast<std::uint32_t>(pcm.sample_rate));
  put32(28, static_cast<std::uint32_t>(pcm.sample_rate * 2));
  put16(32, 2);
  put16(34, 16);
  std::memcpy(&wav[36], "data", 4);
  put32(40, data_bytes);
  for (std::size_t i = 0; i < pcm.samples.size(); ++i) put16(44 + 2 * i, static_cast<std::uint16_t>(pcm.samples[i]));
  // The mixer makes its own converted copy, so the local buffer may go away on return; the final 1
  // lets it close the SDL_RWops.
  return Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
}

// Owns the prepared chunks and the open device. Ids count up from 1 and are not reused, so a
// released id cannot come to mean another clip.
class MixerOutput final : public AudioOutput {
 public:
  ~MixerOutput() override {
    // Undoes open_audio_output in reverse: silence first, then chunks, device and subsystem.
    Mix_HaltChannel(-1);
    for (auto& [id, chunk] : chunks_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  ClipId prepare(const PcmBuffer& pcm, std::string& why) override {
    Mix_Chunk* chunk = make_chunk(pcm);
    if (!chunk) {
      why = SDL_GetError();
      return kNoClip;
    }
    chunks_[next_] = chunk;
    return next_++;
  }
  void release(ClipId clip) override {
    auto it = chunks_.find(clip);
    if (it == chunks_.end()) return;
    // SDL_mixer stops channels still playing a chunk when it is freed.
    Mix_FreeChunk(it->second);
    chunks_.erase(it);
  }
  bool play(int channel, ClipId clip, bool loop, std::string& why) override {
    auto it = chunks_.find(clip);
    if (it == chunks_.end()) return true;  // a clip that could not be prepared plays silently
    // A loop count of -1 repeats until the channel is halted; 0 plays the clip once.
    if (Mix_PlayChannel(channel, it->second, loop ? -1 : 0) < 0) {
      why = Mix_GetError();
      return false;
    }
    return true;
  }
  void halt(int channel) override { Mix_HaltChannel(channel); }
  bool playing(int channel) const override { return Mix_Playing(channel) != 0; }

 private:
  std::map<ClipId, Mix_Chunk*> chunks_;
  ClipId next_ = 1;
};

}  // namespace

std::unique_ptr<AudioOutput> open_audio_output(int channels, std::string& why) {
  // Set before SDL opens the device, so that messages from probing for a sound card already reach
  // the log.
  snd_lib_error_set_handler(alsa_to_log);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return nullptr;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    why = SDL_GetError();
    // Balances the successful init above; after success that duty passes to the MixerOutput
    // destructor.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  Mix_AllocateChannels(channels);
  return std::make_unique<MixerOutput>();
}

}  // namespace dd
