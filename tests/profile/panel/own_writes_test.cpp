// A rename while the server cannot be reached is kept and reaches the server once it is back.
#include <string>

#include "backend/backend.h"
#include "online/layout/layout.h"
#include "profile/panel/panel.h"
#include "runtime/log/log.h"
#include "store/profile.h"
#include "tests/profile/panel/panel_room.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"

namespace dd::test {
namespace {

using test::FaultProxy;
using test::http_request;
using test::ServerProcess;

// The game talks through the proxy while the test reads the server directly, so the stored values
// can still be checked during the outage.
TEST(OwnWrites, ARenameAndAPhotoChosenDuringAnOutageReachTheServerAfterItReturns) {
  const LogSink previous = set_log_sink([](std::string_view) {});
  ServerProcess server;
  FaultProxy proxy(server.base_url());
  TempDir save;
  auto game = make_game(save.path(), proxy.base_url());
  Game& g = *game;
  ASSERT_TRUE(save_profile(g, settled_profile("Old")));
  start_panel_room(g);
  ASSERT_TRUE(run_until(g, [&] { return !signed_in_uid(g).empty(); }));
  const std::string name_url = server.db_url("Users/" + signed_in_uid(g) + "/name", server.admin_query());
  const std::string photo_url = server.db_url("Users/" + signed_in_uid(g) + "/photo", server.admin_query());
  tell_signed_in(g, true);
  // "Old" has to be on the server before the outage; finding it there later then proves that no
  // write got through.
  ASSERT_TRUE(run_until(g, [&] { return http_request("GET", name_url).body == "\"Old\""; }, 600));

  proxy.set_down(true);
  auto* name = g.first<Obj_ProfileSection_name>();
  ASSERT_NE(name, nullptr);
  test::tap_room(g, name->x - name->xOffset, name->ystart);
  // Editing starts from the saved name, so three backspaces remove "Old" before "New" is typed.
  for (int i = 0; i < 3; ++i) test::tap_key(g, kKeyBackspace);
  test::type_text(g, "New");
  test::tap_key(g, kKeyEnter);
  EXPECT_EQ(load_profile(g)->value("name", ""), "New");  // saved locally at once
  auto* photo = g.first<Obj_ProfileSection_myPic>();
  ASSERT_NE(photo, nullptr);
  photo->choose_builtin("Sprite_profile_3");
  // Longer than the five attempts of one request: the write is sent again and still pending.
  proxy.reset_counts();
  // The count restarts after the edits. One request makes at most five attempts, so a count of
  // seven means the name was sent at least a second time.
  ASSERT_TRUE(run_until(g, [&] { return proxy.count("/name") >= 7; }, 3000)) << proxy.count("/name");
  EXPECT_TRUE(own_write_pending(g, layout::user_name(signed_in_uid(g))));
  EXPECT_EQ(http_request("GET", name_url).body, "\"Old\"");
  EXPECT_TRUE(own_write_pending(g, layout::user_photo(signed_in_uid(g))));
  // The photo's first failure is told as before ("Profile change / Failed"), once.
  int failed_popups = 0;
  // Popups still open are counted by their text; one for each failed resend would push the count
  // above 1.
  for (auto* p : g.all<Obj_Popup_ok>())
    if (p->text.find("Failed") != std::string::npos) ++failed_popups;
  EXPECT_EQ(failed_popups, 1);

  proxy.set_down(false);
  EXPECT_TRUE(run_until(g, [&] { return http_request("GET", name_url).body == "\"New\""; }, 3000));
  EXPECT_TRUE(run_until(g, [&] { return http_request("GET", photo_url).body == "\"Sprite_profile_3\""; }, 3000));
  // The server holds the new name before the game has read the reply, so the pending mark is
  // waited for separately.
  EXPECT_TRUE(run_until(g, [&] { return !own_write_pending(g, layout::user_name(signed_in_uid(g))); }, 300));
  // Its reply may be read a few frames after the name's.
  EXPECT_TRUE(run_until(g, [&] { return !own_write_pending(g, layout::user_photo(signed_in_uid(g))); }, 300));
  set_log_sink(previous);
}

// Here the outage comes before the sign-in: no uid exists when the name is edited, so the change
// has no user node to go to yet and must wait in the profile file.
TEST(OwnWrites, TheNameCanBeEditedOfflineAndGoesOutOnceSignedIn) {
  const LogSink previous = set_log_sink([](std::string_view) {});
  ServerProcess server;
  FaultProxy proxy(server.base_url());
  proxy.set_down(true);  // the game starts without a network
  TempDir save;
  auto game = make_game(save.path(), proxy.base_url());
  Game& g = *game;
  ASSERT_TRUE(save_profile(g, settled_profile("Old")));
  start_panel_room(g);
  run_frames(g, 30);
  // The case depends on this: with a uid already present the test would repeat the one above.
  ASSERT_TRUE(signed_in_uid(g).empty());
  auto* name = g.first<Obj_ProfileSection_name>();
  ASSERT_NE(name, nullptr);
  test::tap_room(g, name->x - name->xOffset, name->ystart);
  ASSERT_EQ(name->active, 1) << "a tap on the name does nothing offline";
  for (int i = 0; i < 3; ++i) test::tap_key(g, kKeyBackspace);
  test::type_text(g, "Off");
  test::tap_key(g, kKeyEnter);
  EXPECT_EQ(load_profile(g)->value("name", ""), "Off");

  proxy.set_down(false);
  // The test does not ask for a sign-in again. The request made when the room started has to
  // succeed by itself once the proxy is up.
  ASSERT_TRUE(run_until(g, [&] { return !signed_in_uid(g).empty(); }, 3000));
  tell_signed_in(g, true);
  // The address contains the uid, so it can be built only after the sign-in.
  const std::string name_url = server.db_url("Users/" + signed_in_uid(g) + "/name", server.admin_query());
  EXPECT_TRUE(run_until(g, [&] { return http_request("GET", name_url).body == "\"Off\""; }, 600));
  set_log_sink(previous);
}

}  // namespace
}  // namespace dd::test
