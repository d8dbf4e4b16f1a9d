/*
 * Answers questions about the player by loading the protected profile map anew, so a change saved
 * by one function is seen by the next call of another. The sound adapter asks the switch before it
 * plays, and the photo functions ask the player's age before they show a picture that is not built
 * in. A file that exists but does not load is a state of its own: sound is off, while name and age
 * read as their defaults. recover_damaged_profile ends that state by salvaging entries from the
 * raw text and saving a new map.
 */
#include "store/profile.h"

#include <regex>

#include "runtime/circle_cut.h"
#include "runtime/draw.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/platform.h"

namespace dd {
namespace {

SpriteId role_sprite(Game& game, const char* name) { return game.sprites().find(name); }

}  // namespace

bool profile_exists(Game& game) { return game.save_folder().exists(kProfileFile); }

std::optional<ProtectedMap> load_profile(Game& game) { return load_protected_map(game.save_folder(), kProfileFile); }

bool save_profile(Game& game, const ProtectedMap& map) {
  if (save_protected_map(game.save_folder(), kProfileFile, map)) return true;
  log_line("FILE: myProfile.dat could not be saved");
  return false;
}

// Works in two stages: a payload that parses as a whole gives its text and number entries, and one
// that does not is searched pair by pair.
ProtectedMap readable_profile_entries(std::string_view text) {
  ProtectedMap out = ProtectedMap::object();
  // The payload follows the first line; a file that lost its first line is all payload.
  const auto line_end = text.find('\n');
  const std::string payload(line_end == std::string_view::npos ? text : text.substr(line_end + 1));
  const nlohmann::json whole = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (whole.is_object()) {
    // Nested objects, lists, booleans and nulls are dropped here, as the pair search below would
    // not find them as values either.
    for (const auto& [key, value] : whole.items())
      if (value.is_string() || value.is_number()) out[key] = value;
    return out;
  }
  // Cut short or broken: every complete "key":"text" or "key":number pair before the damage
  // (a profile is a few hundred bytes; anything far larger is not worth the scan).
  if (payload.size() > (std::size_t{64} << 10)) return out;
  // Group 1 is the key without its quotes, group 2 the value with them. The comma or brace after
  // the value proves that it is complete: from {"name":"Al","ranking":12 only the name is taken,
  // since the 12 may be the start of a longer number.
  static const std::regex pair(R"re("((?:[^"\\]|\\.)*)"\s*:\s*("(?:[^"\\]|\\.)*"|-?[0-9]+(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?)\s*[,}])re");
  for (auto it = std::sregex_iterator(payload.begin(), payload.end(), pair); it != std::sregex_iterator(); ++it) {
    // The JSON parser undoes the escapes and has the last word: a piece it refuses, such as the
    // number 007, comes back as neither text nor number and is left out. A key found twice keeps
    // its later value.
    const nlohmann::json key = nlohmann::json::parse("\"" + (*it)[1].str() + "\"", nullptr, false);
    const nlohmann::json value = nlohmann::json::parse((*it)[2].str(), nullptr, false);
    if (key.is_string() && (value.is_string() || value.is_number())) out[key.get<std::string>()] = value;
  }
  return out;
}

ProfileRecovery recover_damaged_profile(Game& game) {
  ProfileRecovery r;
  SaveFolder& folder = game.save_folder();
  if (!folder.exists(kProfileFile) || load_profile(game)) return r;
  r.happened = true;
  // A file that cannot be read counts as empty text, so the new profile then holds the defaults
  // alone.
  const std::string text = folder.read_text(kProfileFile).value_or("");
  ProtectedMap map = readable_profile_entries(text);
  r.name_kept = map.contains("name") && map["name"].is_string();
  if (r.name_kept) map[kNameUnverifiedKey] = 1;
  // An entry of the wrong type is replaced like a missing one. A lost age or sound is not filled
  // in, because profile_age and Script_sound_isOn have their own answers for an absent key.
  if (!map.contains("photo") || !map["photo"].is_string()) map["photo"] = "Sprite_profile_1";
  if (!map.contains("ranking") || !map["ranking"].is_number()) map["ranking"] = 1000;

  // The damaged file stays with the player, under a name no later start takes for the profile.
  const std::string base = std::string(kProfileFile) + ".damaged";
  r.kept_as = base;
  // With .damaged and .damaged.2 already taken, the loop settles on .damaged.3.
  for (int n = 2; folder.exists(r.kept_as) && n < 1000; ++n) r.kept_as = base + "." + std::to_string(n);
  const auto from = folder.resolve(kProfileFile), to = folder.resolve(r.kept_as);
  std::error_code ec;
  // The rename has to come before save_profile below, which writes to the same name and would
  // otherwise replace the damaged text. The error code form reports a failure without throwing.
  if (from && to) std::filesystem::rename(*from, *to, ec);
  if (!from || !to || ec) {
    log_line("FILE: the damaged myProfile.dat could not be set aside");
    // An empty name tells the caller, the log line and the message box that no copy was kept.
    r.kept_as.clear();
  }
  save_profile(game, map);
  log_line("FILE: myProfile.dat did not load; " +
           (r.kept_as.empty() ? std::string("it is replaced") : "it is kept as " + r.kept_as) +
           " and a new one starts from what could be read");
  game.platform().show_message("Your saved profile was damaged and could not be read." +
                               (r.kept_as.empty() ? std::string() : " It is kept as " + r.kept_as + ".") +
                               " The game goes on from the defaults and what could still be read.");
  return r;
}

std::string profile_name(Game& game) {
  const auto map = load_profile(game);
  if (map && map->contains("name") && (*map)["name"].is_string()) return (*map)["name"].get<std::string>();
  return "Anonymous";
}

// An unknown age counts as 15, which is below kOthersPhotosAge, so other players' own photos stay
// hidden until an age of 18 or more is stored. A fraction is cut off: 17.9 gives 17.
int profile_age(Game& game) {
  const auto map = load_profile(game);
  if (map && map->contains("age") && (*map)["age"].is_number()) return (*map)["age"].get<int>();
  return 15;
}

int Script_sound_isOn(Game& game) {
  // load_profile gives nullopt for a missing file as well as for a damaged one, so existence is
  // asked first to tell the two apart.
  if (!profile_exists(game)) return 1;
  const auto map = load_profile(game);
  if (!map) return 0;
  const auto it = map->find("sound");
  if (it == map->end()) return 1;
  if (it->is_number()) return it->get<double>() != 0 ? 1 : 0;
  return 1;
}
int Script_sound_isOn() { return Script_sound_isOn(game_now()); }

// The switch is saved before the followers are told, so a start event that plays through the
// adapter already finds it on. When the profile does not load nothing is stored, but the followers
// are still switched.
void Script_sound_onOff(Game& game, int onOff) {
  if (auto map = load_profile(game)) {
    (*map)["sound"] = onOff;
    save_profile(game, *map);
  }
  for (Instance* inst : game.all<Instance>()) {
    // SoundSwitchFollower is not an Instance itself, so the cast finds the objects that implement
    // both.
    auto* follower = dynamic_cast<SoundSwitchFollower*>(inst);
    if (!follower || !inst->alive()) continue;
    // The handle shows whether a follower is playing; one that already plays is left alone, so
    // switching on twice starts no second loop.
    if (onOff && follower->sound == kNoSound) {
      inst->user_event(follower->sound_event);
    } else if (!onOff && follower->sound != kNoSound) {
      game.sound().stop(follower->sound);
      // Clearing the handle lets the next switch-on start the sound again.
      follower->sound = kNoSound;
    }
  }
}
void Script_sound_onOff(int onOff) { Script_sound_onOff(game_now(), onOff); }

SoundHandle Script_Sound_Adapter_play(Game& game, std::string_view sound, int priority, bool loop) {
  if (!Script_sound_isOn(game)) return kNoSound;
  return game.sound().play(sound, priority, loop);
}
SoundHandle Script_Sound_Adapter_play(std::string_view sound, int priority, bool loop) {
  return Script_Sound_Adapter_play(game_now(), sound, priority, loop);
}

// Goes by name, not by id: the picture's name is looked up again and the entry found under it is
// tested.
int Script_isSpriteNative(SpriteId spr) {
  Sprites& sprites = game_now().sprites();
  if (!sprites.exists(spr)) return 0;
  const SpriteId named = sprites.find(sprites.name(spr));
  return named != kNoSprite && sprites.is_builtin(named) ? 1 : 0;
}

SpriteId Script_sprite_mask_circle(SpriteId spr, int w, int h, double x_offset, double y_offset) {
  Game& game = game_now();
  const SpriteId out = cut_to_circle(game, spr, w, h, x_offset, y_offset);
  // The source is removed only after the cut has used it, and the caller must not use its id
  // afterwards. Built-in pictures stay, since they are looked up by name again later.
  if (game.sprites().exists(spr) && !Script_isSpriteNative(spr)) game.sprites().remove(spr);
  return out;
}

// The order of the tests matters: built-in names come before the age test, so a player under 18
// still sees them.
SpriteId profile_photo_builtin(Game& game, const std::optional<std::string>& value) {
  if (!value) return role_sprite(game, kSpriteDefaultPhoto);
  const SpriteId named = game.sprites().find(*value);
  if (named != kNoSprite && game.sprites().is_builtin(named)) return named;
  if (profile_age(game) < kOthersPhotosAge) return role_sprite(game, kSpriteHiddenPhoto);
  return kNoSprite;
}

SpriteId Scr_getProfilePhoto(const std::optional<std::string>& value) {
  Game& game = game_now();
  const SpriteId shown = profile_photo_builtin(game, value);
  return shown != kNoSprite ? shown : game.sprites().add_from_url(*value, 0, 0);
}

// Dots and slashes are refused, so adding .png or .dat to an accepted uid gives a plain file name
// and not a path to another folder. A uid of 128 characters passes, one of 129 does not.
bool is_safe_photo_uid(std::string_view uid) {
  if (uid.empty() || uid.size() > 128) return false;
  for (char c : uid) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

SpriteId Scr_getProfilePhoto_local(std::string_view uid) {
  Game& game = game_now();
  const SpriteId fallback = role_sprite(game, kSpriteDefaultPhoto);
  // The uid may come from another player's data: it only ever names a file of our own.
  if (!is_safe_photo_uid(uid)) return fallback;
  SaveFolder& folder = game.save_folder();
  const std::string png = std::string(uid) + ".png";
  // The player's own picture is exempt from the age test.
  const bool own = uid == "my_pic";
  if (folder.exists(png) && !own && profile_age(game) < kOthersPhotosAge) {
    // The cached picture is another player's own photo: a younger player sees the built-in
    // picture of the record, else the hidden photo, and the file is not opened.
    std::optional<std::string> photo = png;
    // Without a photo in the record the value stays the file name, such as abc.png. Unless a
    // built-in has that name, the age test then gives the hidden photo.
    if (const auto info = load_protected_map(folder, std::string(uid) + ".dat"))
      if (info->contains("photo") && (*info)["photo"].is_string()) photo = (*info)["photo"].get<std::string>();
    return profile_photo_builtin(game, photo);
  }
  if (folder.exists(png)) {
    if (const auto path = folder.resolve(png)) {
      const SpriteId loaded = game.sprites().add_from_file(path->string(), 1, 0, 0);
      if (loaded != kNoSprite) return loaded;
    }
    // A picture file that is there but does not load ends at the default photo; the record is not
    // asked.
    return fallback;
  }
  const std::string dat = std::string(uid) + ".dat";
  if (folder.exists(dat)) {
    const auto info = load_protected_map(folder, dat);
    std::optional<std::string> photo;
    if (info && info->contains("photo") && (*info)["photo"].is_string()) photo = (*info)["photo"].get<std::string>();
    // The age rule holds on this path too, because Scr_getProfilePhoto goes through
    // profile_photo_builtin before it loads an address.
    const SpriteId s = Scr_getProfilePhoto(photo);
    return game.sprites().exists(s) ? s : fallback;
  }
  return fallback;
}

}  // namespace dd
