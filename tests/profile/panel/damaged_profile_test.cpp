// A damaged myProfile.dat: set aside, the game goes on from what could be read, the next change
// is saved, the player is told once, and the name on the server is not replaced by the default.
#include <functional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "profile/panel/panel.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/platform.h"
#include "store/profile.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"

namespace dd::test {
namespace {

using test::http_request;
using test::ServerProcess;

struct DamageCase {
  const char* name;
  std::function<std::string(const std::string& good)> damage;
  bool name_readable;  ///< whether "name" survives the damage
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedProfile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedProfile, IsSetAsideTheNextChangeIsSavedAndTheServersNameStays) {
  ServerProcess server;
  TempDir save;
  auto game = make_game(save.path(), server.base_url());
  Game& g = *game;
  std::vector<std::string> told;
  g.platform().set_log_sink([&](const std::string& line) {
    if (line.find("saved profile was damaged") != std::string::npos) told.push_back(line);
  });
  g.add_room({.name = "Room_signin", .setup = [](Game& r) { r.create<Obj_Firebase>(0, 0); }});
  g.add_room({.name = "Room_panel", .setup = [](Game& r) { place_profile_panel(r); }});
  g.start("Room_signin");
  Firebase_Auth_signInAnonymously();
  ASSERT_TRUE(run_until(g, [&] { return !signed_in_uid(g).empty(); }));
  const std::string uid = signed_in_uid(g);
  const std::string name_url = server.db_url("Users/" + uid + "/name", server.admin_query());
  ASSERT_EQ(http_request("PUT", name_url, "\"Zoe\"").status, 200);

  // A profile as the game writes it, then damaged on disk.
  ASSERT_TRUE(save_profile(g, ProtectedMap{{"age", 20}, {"chat", 1}, {"name", "Zoe"}, {"notifications", 1},
                                           {"photo", "Sprite_profile_3"}, {"ranking", 1000}, {"sound", 1}}));
  const std::string good = *g.save_folder().read_text(kProfileFile);
  const std::string damaged = GetParam().damage(good);
  ASSERT_TRUE(g.save_folder().write_text(kProfileFile, damaged));
  ASSERT_FALSE(load_profile(g).has_value());

  g.room_goto("Room_panel");
  run_frames(g, 2);
  tell_signed_in(g, true);
  run_frames(g, 2);
  EXPECT_EQ(g.save_folder().read_text("myProfile.dat.damaged").value_or("<none>"), damaged);
  ASSERT_TRUE(load_profile(g).has_value());
  EXPECT_EQ(told.size(), 1u);
  auto* name = g.first<Obj_ProfileSection_name>();
  ASSERT_NE(name, nullptr);
  if (GetParam().name_readable) {
    EXPECT_EQ(name->name, "Zoe");
  }
  // A lost name is read back from the server, never replaced there by the default.
  EXPECT_TRUE(run_until(g, [&] { return name->name == "Zoe"; }, 300)) << name->name;
  EXPECT_TRUE(run_until(g, [&] { return !load_profile(g)->contains(kNameUnverifiedKey); }, 300))
      << "the name read back from the server is the player's";
  EXPECT_EQ(load_profile(g)->value("name", ""), "Zoe");
  run_frames(g, 30);
  EXPECT_EQ(http_request("GET", name_url).body, "\"Zoe\"");

  // The next change is saved; a later start finds a good file and says nothing.
  Script_sound_onOff(g, 0);
  EXPECT_EQ(load_profile(g)->value("sound", -1), 0);
  EXPECT_FALSE(recover_damaged_profile(g).happened);
  run_frames(g, 2);
  EXPECT_EQ(told.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedProfile,
    ::testing::Values(DamageCase{"Emptied", [](const std::string&) { return std::string(); }, false},
                      DamageCase{"CutShort", [](const std::string& s) { return s.substr(0, s.find("\"photo\"") + 12); }, true},
                      DamageCase{"OneByteChanged",
                                 [](const std::string& s) {
                                   std::string t = s;
                                   t[t.rfind("1000") + 3] = '7';  // the checksum no longer matches
                                   return t;
                                 },
                                 true},
                      // The damaged byte is inside the name: what is read is no longer the name,
                      // so it is shown until the server's copy comes, never sent there.
                      DamageCase{"OneByteOfTheNameChanged",
                                 [](const std::string& s) {
                                   std::string t = s;
                                   t[t.find("\"Zoe\"") + 3] = 'a';
                                   return t;
                                 },
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedProfileTwice, BothDamagedFilesAreKeptEachUnderItsOwnName) {
  TempDir save;
  auto game = make_game(save.path(), "");
  Game& g = *game;
  std::vector<std::string> damaged;
  for (const char* name : {"First", "Second"}) {
    ASSERT_TRUE(save_profile(g, ProtectedMap{{"name", name}, {"ranking", 1000}}));
    std::string text = *g.save_folder().read_text(kProfileFile);
    text[text.rfind("1000")] = '2';
    ASSERT_TRUE(g.save_folder().write_text(kProfileFile, text));
    damaged.push_back(text);
    const ProfileRecovery r = recover_damaged_profile(g);
    EXPECT_TRUE(r.happened);
  }
  EXPECT_EQ(g.save_folder().read_text("myProfile.dat.damaged").value_or("<none>"), damaged[0]);
  EXPECT_EQ(g.save_folder().read_text("myProfile.dat.damaged.2").value_or("<none>"), damaged[1]);
  EXPECT_EQ(load_profile(g)->value("name", ""), "Second");
}

TEST(DamagedProfileEntries, WhatCanStillBeReadIsKept) {
  // The checksum line gone, the rest whole: everything.
  EXPECT_EQ(readable_profile_entries("{\"name\":\"Ann\",\"ranking\":900}"), (ProtectedMap{{"name", "Ann"}, {"ranking", 900}}));
  // Cut inside a value: the pairs before it.
  EXPECT_EQ(readable_profile_entries("DDMAP1 00\n{\"age\":20,\"name\":\"A\\\"nn\",\"photo\":\"Spr"),
            (ProtectedMap{{"age", 20}, {"name", "A\"nn"}}));
  // Nothing readable.
  EXPECT_EQ(readable_profile_entries("\x01\x02garbage"), ProtectedMap::object());
}

}  // namespace
}  // namespace dd::test
