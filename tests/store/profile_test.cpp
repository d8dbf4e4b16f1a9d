/*
 * Checks the sound switch and the profile pictures against real files in a save folder. A test
 * writes a profile or a .dat map and then calls the script functions, whose answers depend on what
 * is on disk at that moment: the stored sound value decides whether sounds play, and the stored
 * age decides which pictures may be shown. Pictures are compared by sprite id, by whether the
 * sprite is built in, and by the sprite count, which reveals an unwanted load.
 */
#include <fstream>

#include "runtime/files/save_folder.h"
#include "store/profile.h"
#include "tests/support/ui_game.h"

namespace dd::test {
namespace {

using ProfileStore = UiGame;

// Keeps a sound running while the switch is on. Switching on raises user event 3, named in
// sound_event; the handler stores the new handle in sound, and switching off stops that handle.
// starts counts the events handled.
class Follower : public Instance, public SoundSwitchFollower {
 public:
  int starts = 0;
  void on_create() override { sound_event = 3; }
  void on_user(int n) override {
    if (n != 3) return;
    ++starts;
    sound = game().sound().play("Sound_clock", 0, true);
  }
  void on_draw() override {}
};

TEST_F(ProfileStore, SoundIsOnUnlessTheFileSaysOffOrDoesNotLoad) {
  struct Case {
    const char* name;
    const char* file_text;  // nullptr: no file; "" with map: saved map
    ProtectedMap map;
    int on;
  };
  // A missing file or a missing key counts as on, but a file that is present and does not load
  // counts as off, even though its text holds sound 1.
  const Case cases[] = {
      {"no file", nullptr, {}, 1},
      {"no sound key", "", {{"name", "Rita"}}, 1},
      {"sound 1", "", {{"sound", 1}}, 1},
      {"sound 0", "", {{"sound", 0}}, 0},
      {"a damaged file", "DDMAP1 0000\n{\"sound\":1}", {}, 0},
  };
  for (const Case& c : cases) {
    g().save_folder().remove(kProfileFile);
    // nullptr leaves the file removed, non-empty text is written raw so that it can be damaged,
    // and "" saves the map through save_profile.
    if (c.file_text && *c.file_text) {
      ASSERT_TRUE(g().save_folder().write_text(kProfileFile, c.file_text));
    } else if (c.file_text) {
      ASSERT_TRUE(save_profile(g(), c.map));
    }
    EXPECT_EQ(Script_sound_isOn(), c.on) << c.name;
    const SoundHandle h = Script_Sound_Adapter_play("Sound_click", 100, false);
    EXPECT_EQ(h != kNoSound, c.on == 1) << c.name;
  }
}

TEST_F(ProfileStore, TheSwitchStoresItsValueAndStartsOrStopsTheFollowers) {
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"name", "Rita"}}));
  auto* f = g().create<Follower>(0, 0, 0);
  Script_sound_onOff(0);
  // The default -1 tells a stored 0 apart from a missing key.
  EXPECT_EQ(load_profile(g())->value("sound", -1), 0);
  EXPECT_EQ(load_profile(g())->value("name", ""), "Rita");  // the rest of the file is kept
  EXPECT_EQ(f->starts, 0);  // it held no sound: nothing to stop
  Script_sound_onOff(1);
  EXPECT_EQ(load_profile(g())->value("sound", -1), 1);
  EXPECT_EQ(f->starts, 1);
  // A copy is needed because switching off resets f->sound to kNoSound, and the test must still
  // ask whether this sound plays.
  const SoundHandle h = f->sound;
  EXPECT_TRUE(g().sound().is_playing(h));
  Script_sound_onOff(1);
  EXPECT_EQ(f->starts, 1);  // already holds its sound
  // A damaged file is not rewritten, but the followers still follow.
  ASSERT_TRUE(g().save_folder().write_text(kProfileFile, "garbage"));
  Script_sound_onOff(0);
  EXPECT_EQ(*g().save_folder().read_text(kProfileFile), "garbage");
  EXPECT_FALSE(g().sound().is_playing(h));
  EXPECT_EQ(f->sound, kNoSound);
}

// Without a profile the age counts as 15, so a web address gives the hidden picture. At 30 the
// same address gives a run-time sprite at once, before another frame runs. The built-in name gives
// its own picture at both ages.
TEST_F(ProfileStore, PhotoFromAValueDependsOnTheOwnAge) {
  const SpriteId builtin = g().sprites().find("Sprite_profile_1");
  const SpriteId fallback = g().sprites().find(kSpriteDefaultPhoto);
  const SpriteId hidden = g().sprites().find(kSpriteHiddenPhoto);
  EXPECT_EQ(Scr_getProfilePhoto(std::nullopt), fallback);
  EXPECT_EQ(Scr_getProfilePhoto("Sprite_profile_1"), builtin);  // no file: age 15
  EXPECT_EQ(Scr_getProfilePhoto("http://127.0.0.1:9/p.png"), hidden);
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 30}}));
  EXPECT_EQ(Scr_getProfilePhoto("Sprite_profile_1"), builtin);
  const SpriteId loading = Scr_getProfilePhoto("http://127.0.0.1:9/p.png");
  EXPECT_TRUE(g().sprites().exists(loading));
  EXPECT_FALSE(g().sprites().is_builtin(loading));
  EXPECT_EQ(Script_isSpriteNative(builtin), 1);
  EXPECT_EQ(Script_isSpriteNative(loading), 0);
}

TEST_F(ProfileStore, LocalPhotoTakesOnlySafeUidsAndFallsBackToTheDefault) {
  const SpriteId fallback = g().sprites().find(kSpriteDefaultPhoto);
  EXPECT_EQ(Scr_getProfilePhoto_local("my_pic"), fallback);  // no my_pic.png
  std::filesystem::create_directories(dir_);
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_guess"), 0, (dir_ / "abc-DEF_09.png").string()));
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_guess"), 0, (dir_ / "my_pic.png").string()));
  std::filesystem::create_directories(dir_ / "sub");
  // This picture exists, so the refusal of sub/x below comes from the slash and not from a missing
  // file.
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_guess"), 0, (dir_ / "sub" / "x.png").string()));
  ASSERT_TRUE(save_protected_map(g().save_folder(), "friend1.dat", ProtectedMap{{"photo", "Sprite_profile_1"}}));
  ASSERT_TRUE(save_protected_map(g().save_folder(), "friend2.dat", ProtectedMap{{"name", "no photo"}}));
  // At 18 the cached picture of another player may be shown; at 17 abc-DEF_09 would give the
  // hidden picture instead.
  ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", 18}}));

  for (const char* uid : {"abc-DEF_09", "my_pic"}) {
    const SpriteId s = Scr_getProfilePhoto_local(uid);
    EXPECT_NE(s, fallback) << uid;
    EXPECT_EQ(g().sprites().width(s), 128) << uid;
    EXPECT_FALSE(g().sprites().is_builtin(s)) << uid;
  }
  EXPECT_EQ(Scr_getProfilePhoto_local("friend1"), g().sprites().find("Sprite_profile_1"));
  EXPECT_EQ(Scr_getProfilePhoto_local("friend2"), fallback);
  EXPECT_EQ(Scr_getProfilePhoto_local("nobody"), fallback);
  // Anything else names no file at all.
  const int sprites = g().sprites().count();
  for (const char* uid : {"sub/x", "../x", "sub\\x", "", "abc-DEF_09.png", "a b", "/etc/passwd", "x\n"}) {
    EXPECT_FALSE(is_safe_photo_uid(uid)) << uid;
    EXPECT_EQ(Scr_getProfilePhoto_local(uid), fallback) << uid;
  }
  // The fallback id alone would not reveal a sprite that was loaded and then discarded from the
  // answer; the count does.
  EXPECT_EQ(g().sprites().count(), sprites);
}

TEST_F(ProfileStore, BelowEighteenAnotherPlayersCachedPictureStaysClosed) {
  std::filesystem::create_directories(dir_);
  const SpriteId guess = g().sprites().find("Sprite_profile_guess");
  for (const char* uid : {"cached", "cached_builtin", "cached_address", "my_pic"})
    ASSERT_TRUE(g().sprites().save_png(guess, 0, (dir_ / (std::string(uid) + ".png")).string()));
  // These two uids have both a picture file and a .dat entry, so the cases show which one decides
  // below eighteen.
  ASSERT_TRUE(save_protected_map(g().save_folder(), "cached_builtin.dat", ProtectedMap{{"photo", "Sprite_profile_1"}}));
  ASSERT_TRUE(save_protected_map(g().save_folder(), "cached_address.dat", ProtectedMap{{"photo", "http://x/p.png"}}));
  const SpriteId hidden = g().sprites().find(kSpriteHiddenPhoto);
  struct Case {
    const char* uid;
    int age;
    const char* shown;  // a role or built-in picture, or nullptr: the file's own picture
  };
  // Ages 17 and 18 sit on either side of the limit. At 15 a .dat entry naming a built-in picture
  // is still honoured, while one holding an address gives the hidden picture.
  const Case cases[] = {
      {"cached", 17, kSpriteHiddenPhoto},          {"cached", 18, nullptr},
      {"cached_builtin", 15, "Sprite_profile_1"}, {"cached_address", 15, kSpriteHiddenPhoto},
      {"my_pic", 3, nullptr},  // the player's own photo is never hidden
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(save_profile(g(), ProtectedMap{{"age", c.age}}));
    const int before = g().sprites().count();
    const SpriteId s = Scr_getProfilePhoto_local(c.uid);
    if (c.shown) {
      EXPECT_EQ(s, g().sprites().find(c.shown)) << c.uid << " at " << c.age;
      EXPECT_EQ(g().sprites().count(), before) << c.uid << ": nothing loaded";
    } else {
      EXPECT_FALSE(g().sprites().is_builtin(s)) << c.uid << " at " << c.age;
      EXPECT_NE(s, hidden);
    }
  }
}

TEST_F(ProfileStore, TheCircleCutKeepsBuiltInPicturesAndConsumesOthers) {
  const SpriteId builtin = g().sprites().find("Sprite_Droplane_piece_P2");
  const SpriteId cut = Script_sprite_mask_circle(builtin, 64, 64, 32, 32);
  ASSERT_TRUE(g().sprites().exists(cut));
  EXPECT_TRUE(g().sprites().exists(builtin));
  EXPECT_EQ(g().sprites().width(cut), 64);
  EXPECT_DOUBLE_EQ(g().sprites().xorigin(cut), 32);
  // Pixels lie row by row, so index 32 * 64 + 32 = 2080 is column 32 of row 32 in the 64-wide cut.
  // The low byte is taken as the opacity.
  const PixelFrame px = g().sprites().pixels(cut, 0);
  EXPECT_EQ(px.rgba[0] & 0xFF, 0u);                // a corner outside the disc
  EXPECT_GT(px.rgba[32 * 64 + 32] & 0xFF, 200u);   // the middle keeps the picture
  EXPECT_EQ(g().draw().circle_precision(), 24);

  const SpriteId copy = Script_sprite_mask_circle(cut, 32, 32, 0, 0);
  EXPECT_FALSE(g().sprites().exists(cut));  // a run-time picture is consumed
  EXPECT_TRUE(g().sprites().exists(copy));
}

}  // namespace
}  // namespace dd::test
