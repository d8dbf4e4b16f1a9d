#pragma once
// The pictures of start-up, the profile panel and the settings, drawn by code at start-up in the
// menu's palette: waiting mark, confirm and home buttons, the digit strip, three more built-in
// profile pictures, the gallery icon, the photo frame, the ring buttons, the sound button, the
// settings controls, the paste mark and the country flags.

#include <string>
#include <vector>

#include "runtime/game.h"
#include "runtime/sprite.h"

namespace dd {

inline constexpr const char* kSpriteWaiting = "Sprite_Login_waiting";
inline constexpr const char* kSpriteInitOk = "Sprite_init_OK";
inline constexpr const char* kSpriteHome = "Sprite_Home";
inline constexpr const char* kSpriteHomeCircle = "Sprite_Home_circle";
/// The digit strip: frames "0123456789-" in that order.
inline constexpr const char* kSpriteNumbers = "Sprite_numbers";
inline constexpr const char* kDigitFrames = "0123456789-";
inline constexpr const char* kSpriteGallery = "Sprite_gallery";
inline constexpr const char* kSpritePhotoFrame = "Sprite_ProfileSection_myPic";
inline constexpr const char* kSpriteNameEdit = "Sprite_ProfileSection_name";
inline constexpr const char* kSpriteSoundButton = "Sprite_ProfileSection_sound";  ///< frame 0 off, 1 on
inline constexpr const char* kSpriteSettingsAge = "Sprite_Settings_age";
inline constexpr const char* kSpriteSettingsArrow = "Sprite_Settings_age_arrow";  ///< points left
inline constexpr const char* kSpriteSettingsSwitch = "Sprite_Settings_onOff";
inline constexpr const char* kSpriteSettingsOn = "Sprite_Settings_on";
inline constexpr const char* kSpriteSettingsOff = "Sprite_Settings_off";
inline constexpr const char* kSpritePaste = "Sprite_textBox_paste";
/// The prefix of a flag picture; the country code follows ("spr_flag_DE").
inline constexpr const char* kFlagPrefix = "spr_flag_";

/// The name of a ring button's picture ("Sprite_ProfileSection_Help" for "Help").
std::string ring_button_sprite(const std::string& button);
/// The buttons of the ring, by the names the panel uses.
const std::vector<std::string>& ring_buttons();
/// The country codes that have a flag picture.
std::vector<std::string> flag_codes();

/// One picture: name, frames, origin.
struct ProfilePicture {
  std::string name;
  std::vector<PixelFrame> frames;
  double xorigin = 0, yorigin = 0;
};
/// Draws every picture (pure; no game needed).
std::vector<ProfilePicture> draw_profile_art();
/// The flag pictures only.
std::vector<ProfilePicture> draw_flags();
/// Registers the pictures (drawn once per process and reused) and the choice sound.
void register_profile_art(Game& game);
/// Registers Font_Numbers (the number font) when missing and returns its id.
FontId register_number_font(Game& game);
/// The number font a game built at start-up.
struct NumberFont {
  FontId Font_Numbers = kNoFont;  ///< kNoFont until start-up built it
};
/// The number font of a game.
NumberFont& number_font(Game& game);

inline constexpr const char* kSoundChoice = "Sound_choice";

}  // namespace dd
