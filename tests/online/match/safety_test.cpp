// What a player sees of another player on the online screens: other players' own photos are
// hidden below 18 wherever they are drawn and never cached, and another player's name is one
// clean line as short as a typed nickname.
#include <chrono>
#include <thread>

#include "backend/backend.h"
#include "online/contacts/contacts_file.h"
#include "online/match/online_match.h"
#include "online/notify/notify.h"
#include "profile/statistics.h"
#include "runtime/platform/native.h"
#include "shell/menu/social.h"
#include "store/profile.h"
#include "tests/online/match/two_games.h"
#include "tests/support/recording_native.h"

namespace dd::test {
namespace {

using nlohmann::json;

// A 1 x 1 PNG picture.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x04"
    "\x00\x00\x00\xb5\x1c\x0c\x02\x00\x00\x00\x0b\x49\x44\x41\x54\x78\xda\x63\x64\x60\x00\x00\x00\x06\x00\x02"
    "\x30\x81\xd0\x2f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

// Line breaks, a right-to-left override, an isolate and a name far longer than one can type.
const std::string kHostileName = "Bo\n\xE2\x80\xAEgnp.exe\r\n\xE2\x81\xA6Zzzzzzzzzzzzzzzz";
const std::string kShownName = "Bognp.exeZ";

Obj_Player_online* tile_of(Player& viewer, const std::string& uid) {
  Obj_Player_online* found = nullptr;
  viewer.g().for_each<Obj_Player_online>([&](Obj_Player_online& t) {
    if (t.uid == uid) found = &t;
  });
  return found;
}

// Storage replies travel on the storage client's own connections: real time per frame.
bool run_with_pause(Player& p, const std::function<bool()>& done, int max_frames = 900) {
  for (int i = 0; i < max_frames && !done(); ++i) {
    p.g().tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// Notes the end of an upload.
class UploadWatch : public Instance {
 public:
  int done = 0;  ///< 1 success, -1 failure
  void on_backend_result() override {
    const Envelope e = decode_envelope(FirebaseREST_asyncCompatibility(game()));
    if (e.event == "Storage_Upload_OnSuccess") done = 1;
    if (e.event == "Storage_Upload_OnFailure") done = -1;
  }
  void on_draw() override {}
};

class OtherPlayersOnScreen : public TwoGames, public ::testing::WithParamInterface<int> {
 protected:
  // b uploads a picture of its own and takes a hostile name; b's user node has no photo value.
  void give_b_a_picture_and_a_hostile_name() {
    Game& bg = b->g();
    bg.make_current();
    auto* watch = bg.create<UploadWatch>(0, 0);
    ASSERT_TRUE(bg.save_folder().write_text("upload.png", kPng));
    Firebase_Storage_Upload("upload.png", "/" + b->uid() + ".png");
    ASSERT_TRUE(run_with_pause(*b, [&] { return watch->done != 0; }));
    ASSERT_EQ(watch->done, 1) << server->output();
    ASSERT_EQ(admin_put(*server, "Users/" + b->uid() + "/name", json(kHostileName).dump()), 200);
    test::http_request("DELETE", server->db_url("Users/" + b->uid() + "/photo", server->admin_query()));
  }
};

TEST_P(OtherPlayersOnScreen, PhotosFollowTheAgeAndNamesAreOneCleanShortLine) {
  const int age = GetParam();
  const bool minor = age < 18;
  {
    auto profile = load_profile(a->g());
    ASSERT_TRUE(profile);
    (*profile)["age"] = age;
    ASSERT_TRUE(save_profile(a->g(), *profile));
  }
  give_b_a_picture_and_a_hostile_name();
  enter_match("MATCHAGE");
  Game& ag = a->g();
  ag.make_current();
  Sprites& sprites = ag.sprites();
  const SpriteId hidden = sprites.find(kSpriteHiddenPhoto);
  const SpriteId default_photo = sprites.find(kSpriteDefaultPhoto);
  const std::string cache = b->uid() + ".png";

  // The match tile.
  Obj_Player_online* tile = tile_of(*a, b->uid());
  ASSERT_NE(tile, nullptr);
  const bool settled = run_with_pause(*a, [&] {
    return minor ? tile->spr_profile == hidden : ag.save_folder().exists(cache);
  });
  run_with_pause(*a, [] { return false; }, 60);  // time for a download that should not happen
  ASSERT_TRUE(settled) << (minor ? "the tile does not show the hidden photo" : "the picture was not cached");
  EXPECT_EQ(ag.save_folder().exists(cache), !minor) << "cache of another player's picture at age " << age;
  if (minor) EXPECT_EQ(tile->spr_profile, hidden);
  else EXPECT_TRUE(sprites.exists(tile->spr_profile) && !sprites.is_builtin(tile->spr_profile));
  EXPECT_EQ(tile->name, kShownName);

  // The own tile's storage answer (a's own picture is not there) is not this tile's.
  const SpriteId shown = tile->spr_profile;
  auto native = std::make_unique<test::RecordingNativeLayer>();
  test::RecordingNativeLayer* rec = native.get();
  ag.set_native(std::move(native));
  rec->deliver({{"type", "Firebase"}, {"event", "Storage_URL_OnFailure"}, {"ref", ""},
                {"value", json{{"Path", "/" + a->uid() + "_200x200.png"}}.dump()}, {"exists", 0}});
  run_with_pause(*a, [] { return false; }, 3);
  EXPECT_EQ(tile->spr_profile, shown) << "another path's failure reset the photo";

  // The statistics popup shows what the tile shows.
  close_popups(*a);
  tile->user_event(1);
  auto* stats = ag.first<Obj_Popup_statistics>();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->nickname, kShownName);
  EXPECT_EQ(stats->spr_profile, tile->spr_profile);

  // A picture cached while the player was older stays closed below 18.
  if (minor) {
    ASSERT_TRUE(ag.save_folder().write_text(cache, kPng));
  }

  // A notice banner of another match with this player.
  Script_Notifications_inGame(ag, json{{"context", "OTHERKEY"}, {"player", kHostileName}, {"uid", b->uid()}}.dump());
  auto* banner = ag.first<Obj_inAppNotifications>();
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(run_with_pause(*a, [&] { return banner->sprite_ok == 1; }, 300));
  EXPECT_EQ(banner->nickname, kShownName);
  if (minor) EXPECT_EQ(banner->sprite, hidden);
  else EXPECT_TRUE(sprites.exists(banner->sprite) && !sprites.is_builtin(banner->sprite));

  // The contact and visible-player tiles (both draw contact_photo) and the contact's record.
  const auto record = load_contact_record(ag.save_folder(), b->uid());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, kShownName);
  for (const std::optional<std::string>& photo : {record->photo, std::optional<std::string>()}) {
    const SpriteId shown = contact_photo(ag, b->uid(), photo);
    if (minor) EXPECT_EQ(shown, hidden);
    else EXPECT_TRUE(sprites.exists(shown) && shown != default_photo && !sprites.is_builtin(shown));
  }
}

INSTANTIATE_TEST_SUITE_P(Ages, OtherPlayersOnScreen, ::testing::Values(15, 17, 18, 40));

}  // namespace
}  // namespace dd::test
