#pragma once
// The local profile file myProfile.dat (a protected map in the save folder), the sound switch
// and the sound adapter through which every sound is played, and the profile photo pictures:
// from a photo value, from local files by uid, and cut to a circle.
//
// There is no cache: every access loads the whole file and every change saves it whole.
// The free functions with the game's script names act on the current game.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/protected_map.h"
#include "runtime/game.h"
#include "runtime/sound/sound.h"

namespace dd {

/// The local profile file's name in the save folder.
inline constexpr std::string_view kProfileFile = "myProfile.dat";

// Role pictures and sounds made by the art code.
inline constexpr const char* kSpriteDefaultPhoto = "Sprite_profile_default";  ///< no photo / missing picture
inline constexpr const char* kSpriteHiddenPhoto = "Sprite_profile_hidden";    ///< another's photo to a minor
inline constexpr const char* kSpriteOwnDefault = "Sprite_profile_own";        ///< own player without my_pic.png
inline constexpr const char* kSoundClick = "Sound_click";
inline constexpr const char* kSoundClock = "Sound_clock";

/// True when myProfile.dat exists (whether or not it loads).
bool profile_exists(Game& game);
/// The profile map; nullopt when the file is missing or does not load as a map.
std::optional<ProtectedMap> load_profile(Game& game);
/// Saves the whole map; false when the save failed (the old file is left as it was).
bool save_profile(Game& game, const ProtectedMap& map);
/// Set in a profile whose "name" was salvaged from a damaged file: the name is shown but not
/// sent to the server, which keeps the player's name until the game has read it back or the
/// player types a new one (a damaged byte may sit inside the name).
inline constexpr const char* kNameUnverifiedKey = "name_unverified";
/// What setting a damaged profile file aside did.
struct ProfileRecovery {
  bool happened = false;  ///< the file existed and did not load
  std::string kept_as;    ///< the damaged file's new name in the save folder
  bool name_kept = false; ///< its "name" could still be read
};
/// When myProfile.dat exists but does not load (emptied, cut short, altered): renames it
/// (myProfile.dat.damaged, a number added when that is taken), saves a new file at once from
/// the defaults ("photo" Sprite_profile_1, "ranking" 1000) and every entry still readable in
/// the old text, and says so once in a message box. "name" is stored only when it could be
/// read, and then marked unverified (kNameUnverifiedKey), so that the name on the server is
/// replaced neither by the default nor by a damaged copy. A missing or good file is left alone.
ProfileRecovery recover_damaged_profile(Game& game);
/// The entries of a map file's text that can still be read (texts and numbers).
ProtectedMap readable_profile_entries(std::string_view text);
/// "name" of the profile, or "Anonymous" when the file or the key is absent.
std::string profile_name(Game& game);
/// "age" of the profile, or 15 (the settings default) when absent.
int profile_age(Game& game);

/// Implemented by object types that hold a looping sound which follows the sound switch
/// (the background): `sound` is the playing handle, `sound_event` the user event that starts it.
struct SoundSwitchFollower {
  SoundHandle sound = kNoSound;
  int sound_event = 0;
  virtual ~SoundSwitchFollower() = default;
};

/// 1 when sound is on: no file gives 1; a loading file its "sound" (1 when absent); a file that
/// exists but does not load gives 0.
int Script_sound_isOn();
int Script_sound_isOn(Game& game);
/// Stores "sound" when the file loads, then starts or stops the followers' sounds.
void Script_sound_onOff(int onOff);
void Script_sound_onOff(Game& game, int onOff);
/// Plays a sound when sound is on and returns its handle; kNoSound otherwise.
SoundHandle Script_Sound_Adapter_play(std::string_view sound, int priority, bool loop);
SoundHandle Script_Sound_Adapter_play(Game& game, std::string_view sound, int priority, bool loop);

/// 1 when a built-in picture with that picture's name exists.
int Script_isSpriteNative(SpriteId spr);
/// A new w x h picture of spr stretched and cut to the disc of radius w/2, origin at
/// (x_offset, y_offset). Consumes spr unless it is built-in.
SpriteId Script_sprite_mask_circle(SpriteId spr, int w, int h, double x_offset, double y_offset);
/// From this own age on, other players' own photos (addresses, downloads, cached files) are shown.
inline constexpr int kOthersPhotosAge = 18;
/// The picture for a photo value: default when absent, the built-in of that name, the hidden
/// photo when the own age is under 18, else a picture loading from the value as an address.
SpriteId Scr_getProfilePhoto(const std::optional<std::string>& value);
/// What Scr_getProfilePhoto gives without loading anything: kNoSprite only when it would load
/// the value as an address (an address, a download or a cached file, own age 18 or more).
SpriteId profile_photo_builtin(Game& game, const std::optional<std::string>& value);
/// The picture of a player from local files (uid.png, else the "photo" of uid.dat); the
/// default photo when neither gives one, or when the uid is not a safe file name. Under 18
/// another player's uid.png is not opened: the record's built-in picture or the hidden photo.
SpriteId Scr_getProfilePhoto_local(std::string_view uid);
/// True for "my_pic" and for uids made only of letters, digits, '-' and '_' (1..128 chars).
bool is_safe_photo_uid(std::string_view uid);

}  // namespace dd
