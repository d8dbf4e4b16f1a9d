/*
 * Runs the country lookup against a local server process that is started with a chosen country,
 * then checks the saved code, the server's copy and the flag on the profile photo. The shared
 * helper opens a room with the backend's root object and the photo and waits for an anonymous
 * sign-in, because the lookup needs a user before it sends anything. The lookup object removes
 * itself when it is done, so the tests keep its id and wait for that id to vanish.
 */
#include <string>

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "profile/geo/geo.h"
#include "profile/panel/panel.h"
#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "store/profile.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"

namespace dd::test {
namespace {

using test::ServerProcess;
using test::ServerOptions;

// A signed-in game on an empty room, with the profile photo that receives the flag.
std::unique_ptr<Game> signed_in_game(const ServerProcess& server, const std::string& dir) {
  auto game = make_game(dir, server.base_url());
  Game& g = *game;
  g.add_room({.name = "Room_geo", .setup = [](Game& r) {
                r.create<Obj_Firebase>(0, 0);
                r.create<Obj_ProfileSection_myPic>(360, 300);
              }});
  g.start("Room_geo");
  Firebase_Auth_signInAnonymously();
  // A sign-in that times out is recorded with EXPECT, since ASSERT expands to a plain return and
  // cannot stand in a function that returns a value.
  EXPECT_TRUE(run_until(g, [&] { return !signed_in_uid(g).empty(); }));
  return game;
}

// The text is passed on unchanged, so a word that is no country code, such as "error", can be
// given too.
ServerProcess server_reporting(const std::string& country) {
  ServerOptions o;
  o.extra_args = {"--country", country};
  return ServerProcess(o);
}

TEST(CountryLookup, RunsOnceSavesTheCodeAndShowsTheFlag) {
  ServerProcess server = server_reporting("DE");
  TempDir dir;
  auto game = signed_in_game(server, dir.path());
  Game& g = *game;
  auto* geo = g.create<Obj_GeoLocation>(0, 0);
  const InstanceId gid = geo->id();
  ASSERT_TRUE(run_until(g, [&] { return !g.exists(gid); }, 600));
  EXPECT_EQ(stored_country(g).value_or(""), "DE");
  EXPECT_EQ(g.first<Obj_ProfileSection_myPic>()->spr_flag, g.sprites().find("spr_flag_DE"));
  // the server recorded it for the caller too
  const std::string uid = signed_in_uid(g);
  // The body is JSON, so the quotes belong to the expected text.
  EXPECT_EQ(test::http_request("GET", server.db_url("Users/" + uid + "/country", server.admin_query())).body, "\"DE\"");
  // once the file holds a country, a new lookup ends at once without a request
  auto* again = g.create<Obj_GeoLocation>(0, 0);
  // No frame runs between the creation and this check, so the lookup has to end while it is being
  // created.
  EXPECT_FALSE(again->alive());
  EXPECT_EQ(again->request_http, -1);
  // and a new photo shows the stored flag from the start
  EXPECT_EQ(g.create<Obj_ProfileSection_myPic>(100, 100)->spr_flag, g.sprites().find("spr_flag_DE"));
}

TEST(CountryLookup, AnErrorAnswerWritesNothing) {
  ServerProcess server = server_reporting("error");
  TempDir dir;
  auto game = signed_in_game(server, dir.path());
  Game& g = *game;
  const InstanceId gid = g.create<Obj_GeoLocation>(0, 0)->id();
  ASSERT_TRUE(run_until(g, [&] { return !g.exists(gid); }, 600));
  EXPECT_FALSE(g.save_folder().exists(kGeoFile));
  EXPECT_EQ(g.first<Obj_ProfileSection_myPic>()->spr_flag, kNoSprite);
}

TEST(CountryLookup, BeforeSignInItPollsOnceASecondAndSendsNothing) {
  TempDir dir;
  auto game = make_game(dir.path(), "http://127.0.0.1:9");
  Game& g = *game;
  g.add_room({.name = "Room_geo", .setup = {}});
  g.start("Room_geo");
  auto* geo = g.create<Obj_GeoLocation>(0, 0);
  // 95 frames cover three periods of 30 and five frames more, so the alarm has to be set again
  // several times without exceeding 30.
  for (int i = 0; i < 95; ++i) {
    g.tick();
    ASSERT_LE(geo->alarm[0], 30);
  }
  EXPECT_TRUE(geo->alive());
  EXPECT_EQ(geo->request_http, -1);
  EXPECT_EQ(g.http().in_flight(), 0u);
}

TEST(CountryLookup, OnlyCodesThatNameAPictureGiveAFlag) {
  TempDir dir;
  auto game = make_game(dir.path(), "");
  Game& g = *game;
  register_profile_art(g);
  EXPECT_NE(flag_sprite(g, "FR"), kNoSprite);
  EXPECT_EQ(flag_sprite(g, "ZZ"), kNoSprite);
  EXPECT_EQ(flag_sprite(g, "../FR"), kNoSprite);
  EXPECT_EQ(flag_sprite(g, ""), kNoSprite);
  // Each code in the list must have its picture; the failing code is printed.
  for (const std::string& code : flag_codes()) EXPECT_NE(flag_sprite(g, code), kNoSprite) << code;
}

}  // namespace
}  // namespace dd::test
