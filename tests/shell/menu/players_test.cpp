// Visible players and contacts with two games against one real droplane-server.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "online/contacts/contacts_file.h"
#include "online/layout/layout.h"
#include "online/visible/visible.h"
#include "runtime/config/settings.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/players_game.h"
#include "online/match/match_context.h"

namespace dd::test {
namespace {

using nlohmann::json;

Obj_ButtonsSection_onlinePlayers* button(Player& p) { return p.g().first<Obj_ButtonsSection_onlinePlayers>(); }

Obj_Section_user* tile_of(Player& p, const std::string& uid) {
  for (auto* t : p.g().all<Obj_Section_user>())
    if (t->uid == uid) return t;
  return nullptr;
}

std::string path_of(const std::string& ref) {
  std::string out;
  for (const std::string& s : reference_segments(ref).value_or(std::vector<std::string>{}))
    out += (out.empty() ? "" : "/") + s;
  return out;
}

template <class T>
T* resting_popup(PlayersOnServer& t, Player& p) {
  t.run_all_until([&] {
    T* popup = p.g().first<T>();
    return popup && std::abs(popup->x - popup->goX) < 2 && popup->button_y != 0;
  }, 120);
  return p.g().first<T>();
}

TEST_F(PlayersOnServer, VisiblePlayersSeeEachOtherChallengeOnceAndDisappearWhenHidden) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  // Each sees the other on the button within one period.
  ASSERT_TRUE(run_all_until([&] { return button(a)->count >= 1 && button(b)->count >= 1; }, 600));
  EXPECT_EQ(button(a)->count, 1) << "the caller is not counted";

  // A opens the section: B is on the first tile with the name and ranking of the user node.
  run_all(40);  // the mode buttons have slid in
  tap(a, *button(a));
  ASSERT_TRUE(a.g().exists<Obj_OnlinePlayers_Controller>());
  ASSERT_TRUE(run_all_until([&] {
    auto* t = tile_of(a, b.uid);
    return t && t->name == "Bob" && t->ranking == "1000";
  }, 600)) << db("Users/" + b.uid).dump() << " tile: " << (tile_of(a, b.uid) ? tile_of(a, b.uid)->name + "/" + tile_of(a, b.uid)->ranking : "none");
  // B opens its section too while A is visible (on the match screen A writes no presence).
  tap(b, *button(b));
  ASSERT_TRUE(run_all_until([&] { return tile_of(b, a.uid) && tile_of(b, a.uid)->spr_profile != kNoSprite; }, 600));
  run_all(40);  // the panels have risen
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) a.g().save_screenshot(std::string(dir) + "/online_players_section.png");
  // A taps B: the match is created with A as P1, who moves first, and A goes to the match.
  Obj_Section_user* t = tile_of(a, b.uid);
  tap(a, *t);
  EXPECT_EQ(t->selected, 1);
  const std::string key = layout::challenge_context(a.uid, b.uid);
  ASSERT_TRUE(run_all_until([&] { return db("Matchmaking/Games/" + key).is_object(); }, 600));
  // B challenges A as soon as the match exists: the same key, found, nothing written.
  tap(b, *tile_of(b, a.uid));
  ASSERT_TRUE(run_all_until([&] { return a.g().room() == "Room_Game_online"; }, 600));
  EXPECT_EQ(online_match_choice(a.g()).context, key);
  const json node = db("Matchmaking/Games/" + key);
  ASSERT_TRUE(node.is_object()) << node.dump();
  EXPECT_EQ(node["P1"], a.uid);
  EXPECT_EQ(node["P2"], b.uid);
  EXPECT_EQ(node["match"]["playerTurn"], a.uid);
  ASSERT_TRUE(run_all_until([&] { return b.g().room() == "Room_Game_online"; }, 600));
  EXPECT_EQ(online_match_choice(b.g()).context, key);
  // On the match screen a visible player writes no presence.
  const json seen = db(path_of(layout::visible_player(a.uid)));
  run_all(150);
  EXPECT_EQ(db(path_of(layout::visible_player(a.uid))), seen);
  EXPECT_EQ(db("Matchmaking/Games/" + key), node) << "the second challenge found the match";

  // B goes back to the menu and hides: its presence goes at once, and A's next reading has no B.
  a.g().room_goto(kRoomMenu);
  b.g().room_goto(kRoomMenu);
  ASSERT_TRUE(run_all_until([&] { return button(a) && button(a)->login_done && button(b) && button(b)->login_done; }));
  ASSERT_TRUE(run_all_until([&] { return button(a)->count == 1; }, 600));
  run_all(40);
  tap(a, *button(a));
  ASSERT_TRUE(run_all_until([&] { return tile_of(a, b.uid) != nullptr; }, 600));
  auto* sw = b.g().first<Obj_playersOnline_button>();
  run_all(30);
  tap(b, *sw);
  auto* popup = resting_popup<Obj_OnlinePlayers_Popup_wantsBeOnline>(*this, b);
  ASSERT_NE(popup, nullptr);
  test::tap_gui(b.g(), popup->x - 155, popup->button_y);  // hidden
  ASSERT_TRUE(run_all_until([&] { return player_is_hidden(b.g()); }, 120));
  EXPECT_EQ(sw->on, 0);
  ASSERT_TRUE(run_all_until([&] { return db(path_of(layout::visible_player(b.uid))).is_null(); }, 120))
      << "the presence entry is removed at once";
  ASSERT_TRUE(run_all_until([&] { return button(a)->count == 0 && tile_of(a, b.uid) == nullptr; }, 400))
      << "no count or tile shows B after the next reading";
  run_all(120);  // and the hidden player writes no presence any more
  EXPECT_TRUE(db(path_of(layout::visible_player(b.uid))).is_null());
}

TEST_F(PlayersOnServer, ContactTilesShowWhoseTurnItIsAndDeletingRemovesTheMatchForBoth) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  Player& c = add_player("Cy", 30);
  const std::string key = "match-ab";
  ASSERT_TRUE(run_all_until([&] { return db("Users/" + b.uid + "/name") == "Bob" && db("Users/" + a.uid + "/name") == "Ana"; }));
  // A match with A to move and a message waiting in A's inbox, as a past meeting leaves it.
  db_put("Matchmaking/Games/" + key,
         json{{"P1", a.uid},
              {"P2", b.uid},
              {"match", {{"playerStarter", a.uid}, {"playerTurn", a.uid}, {"lastUpdate", 1}}},
              {"interaction", {{"chat", {{"P1", {{"-Nx1", "hi"}}}}}}}});
  // A also met C, whose turn it is in their match: A sees one green and one red ring.
  ASSERT_TRUE(run_all_until([&] { return db("Users/" + c.uid + "/name") == "Cy"; }));
  db_put("Matchmaking/Games/match-ac",
         json{{"P1", a.uid}, {"P2", c.uid}, {"match", {{"playerStarter", a.uid}, {"playerTurn", c.uid}, {"lastUpdate", 1}}}});
  contacts_meet(a.g().save_folder(), c.uid, db("Users/" + c.uid), "match-ac");
  contacts_meet(a.g().save_folder(), b.uid, db("Users/" + b.uid), key);
  contacts_meet(b.g().save_folder(), a.uid, db("Users/" + a.uid), key);
  a.g().room_goto(kRoomMenu);
  b.g().room_goto(kRoomMenu);
  auto contact = [](Player& p) -> Obj_ContactsSection_Contact* {
    for (auto* t : p.g().all<Obj_ContactsSection_Contact>())
      if (!t->uid.empty()) return t;
    return nullptr;
  };
  auto ring = [](Player& p, Obj_ContactsSection_Contact* t) {
    return t && t->sprite_index != kNoSprite ? p.g().sprites().name(t->sprite_index) : std::string();
  };
  ASSERT_TRUE(run_all_until([&] { return !ring(a, contact(a)).empty() && !ring(b, contact(b)).empty(); }, 600));
  EXPECT_EQ(contact(a)->uid, b.uid);
  EXPECT_EQ(contact(a)->name, "Bob");
  EXPECT_EQ(ring(a, contact(a)), "Sprite_profileRing_green") << "A's turn";
  EXPECT_EQ(ring(b, contact(b)), "Sprite_profileRing_red");
  EXPECT_EQ(contact(a)->chat_inbox, 1);
  Obj_ContactsSection_Contact* with_c = nullptr;
  for (auto* t : a.g().all<Obj_ContactsSection_Contact>())
    if (t->uid == c.uid) with_c = t;
  ASSERT_TRUE(run_all_until([&] { return !ring(a, with_c).empty(); }, 300));
  EXPECT_EQ(ring(a, with_c), "Sprite_profileRing_red") << "C's turn";
  EXPECT_EQ(with_c->chat_inbox, 0);
  EXPECT_EQ(contact(b)->chat_inbox, 1);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) {
    run_all(20);
    a.g().save_screenshot(std::string(dir) + "/menu_contacts_green_inbox_and_red.png");
    b.g().save_screenshot(std::string(dir) + "/menu_contacts_red_inbox.png");
  }

  // B deletes the contact: the popup says it deletes the match for both, then the node goes.
  run_all(20);
  tap(b, *contact(b));
  auto* play = resting_popup<Obj_ContactsSection_popup_play>(*this, b);
  ASSERT_NE(play, nullptr);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) {
    run_all(2);
    b.g().save_screenshot(std::string(dir) + "/contact_play_popup.png");
  }
  test::tap_gui(b.g(), play->x, play->button_y);
  auto* confirm = resting_popup<Obj_ContactsSection_popup_destroy_confirmation>(*this, b);
  ASSERT_NE(confirm, nullptr);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) {
    run_all(2);
    b.g().save_screenshot(std::string(dir) + "/contact_delete_confirmation.png");
  }
  test::tap_gui(b.g(), confirm->x + 90, confirm->button_y);
  ASSERT_TRUE(run_all_until([&] { return db("Matchmaking/Games/" + key).is_null(); }, 300));
  // The contact goes once the game has the answer that the delete is stored.
  EXPECT_TRUE(run_all_until([&] { return load_contacts(b.g().save_folder()).empty(); }, 60));
  EXPECT_FALSE(db("Matchmaking/Games/match-ac").is_null()) << "the other match stays";
  EXPECT_EQ(contact(b), nullptr);
  // A learns it the next time its tile reads the match: the contact goes there too.
  a.g().room_goto(kRoomMenu);
  ASSERT_TRUE(run_all_until([&] { return load_contacts(a.g().save_folder()) == std::vector<std::string>{c.uid}; }, 600));
  run_all(3);
  ASSERT_NE(contact(a), nullptr);
  EXPECT_EQ(contact(a)->uid, c.uid);
  EXPECT_FALSE(a.g().save_folder().exists(b.uid + ".dat"));
}

// Deletes a contact from its popups: the tile, the middle button, then OK on the confirmation.
void delete_contact(PlayersOnServer& t, Player& p, const std::string& uid) {
  Obj_ContactsSection_Contact* tile = nullptr;
  for (auto* c : p.g().all<Obj_ContactsSection_Contact>())
    if (c->uid == uid) tile = c;
  ASSERT_NE(tile, nullptr);
  t.tap(p, *tile);
  auto* play = resting_popup<Obj_ContactsSection_popup_play>(t, p);
  ASSERT_NE(play, nullptr);
  test::tap_gui(p.g(), play->x, play->button_y);
  auto* confirm = resting_popup<Obj_ContactsSection_popup_destroy_confirmation>(t, p);
  ASSERT_NE(confirm, nullptr);
  test::tap_gui(p.g(), confirm->x + 90, confirm->button_y);
}

TEST_F(PlayersOnServer, AContactGoesOnlyOnceItsDeleteIsStoredAndADeleteThatKeepsFailingSaysSo) {
  Player& a = add_player("Ana", 30);
  Player& b = add_player("Bob", 30);
  Player& c = add_player("Cy", 30);
  ASSERT_TRUE(run_all_until([&] { return db("Users/" + b.uid + "/name") == "Bob" && db("Users/" + c.uid + "/name") == "Cy"; }));
  for (const auto& [key, other] : {std::pair{"match-ab", &b}, std::pair{"match-ac", &c}}) {
    db_put(std::string("Matchmaking/Games/") + key,
           json{{"P1", a.uid}, {"P2", other->uid}, {"match", {{"playerStarter", a.uid}, {"playerTurn", a.uid}, {"lastUpdate", 1}}}});
    contacts_meet(a.g().save_folder(), other->uid, db("Users/" + other->uid), key);
  }
  // Only A plays on: the others were needed for their user nodes.
  const std::string b_uid = b.uid, c_uid = c.uid;
  players_.resize(1);
  FaultProxy proxy(server_.base_url());
  Settings s = a.g().settings();
  s.point_at_server(proxy.base_url());
  a.g().set_settings(s);
  a.g().room_goto(kRoomMenu);
  auto tile = [&](const std::string& uid) -> Obj_ContactsSection_Contact* {
    for (auto* t : a.g().all<Obj_ContactsSection_Contact>())
      if (t->uid == uid) return t;
    return nullptr;
  };
  ASSERT_TRUE(run_all_until([&] {
    return tile(b_uid) && tile(b_uid)->sprite_index != kNoSprite && tile(c_uid) && tile(c_uid)->sprite_index != kNoSprite;
  }, 600));
  run_all(20);

  // Two server errors, then the delete is stored: the contact stays until then.
  proxy.add_rule({.path_contains = "Games/match-ab", .status = 503, .body = "{}", .method = "DELETE", .times = 1});
  proxy.add_rule({.path_contains = "Games/match-ab", .status = 500, .body = "{}", .method = "DELETE", .times = 1});
  delete_contact(*this, a, b_uid);
  ASSERT_TRUE(run_all_until([&] { return proxy.count("Games/match-ab") >= 2; }, 300));
  ASSERT_NE(tile(b_uid), nullptr) << "the tile waits for the stored delete";
  EXPECT_EQ(tile(b_uid)->deleting, 1);
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) a.g().save_screenshot(std::string(dir) + "/contact_deleting.png");
  EXPECT_EQ(load_contacts(a.g().save_folder()).size(), 2u);
  ASSERT_TRUE(run_all_until([&] { return db("Matchmaking/Games/match-ab").is_null(); }, 600));
  ASSERT_TRUE(run_all_until([&] { return tile(b_uid) == nullptr; }, 30));
  EXPECT_EQ(load_contacts(a.g().save_folder()), std::vector<std::string>{c_uid});
  EXPECT_FALSE(a.g().save_folder().exists(b_uid + ".dat"));
  int deletes = 0;
  for (const std::string& r : proxy.requests()) deletes += r == "DELETE /db/Matchmaking/Games/match-ab.json" ? 1 : 0;
  EXPECT_EQ(deletes, 3);

  // With the server gone for good the delete is tried with growing pauses, then given up: the
  // player is told, the contact and its match stay.
  proxy.set_down(true);
  proxy.reset_counts();
  delete_contact(*this, a, c_uid);
  std::vector<long long> attempt_frames;
  auto told = [&] {
    for (auto* p : a.g().all<Obj_Popup_ok>())
      if (p->text == "Delete contact\nFailed") return true;
    return false;
  };
  ASSERT_TRUE(run_all_until([&] {
    const int seen = proxy.count("Games/match-ac");
    while (static_cast<int>(attempt_frames.size()) < seen) attempt_frames.push_back(a.g().frame());
    return told();
  }, 3000));
  if (const char* dir = std::getenv("DD_SCREENSHOT_DIR")) {
    run_all(40);
    a.g().save_screenshot(std::string(dir) + "/contact_delete_failed.png");
  }
  ASSERT_EQ(attempt_frames.size(), static_cast<std::size_t>(kContactDeleteAttempts));
  for (std::size_t i = 2; i < attempt_frames.size(); ++i)
    EXPECT_GT(attempt_frames[i] - attempt_frames[i - 1], attempt_frames[i - 1] - attempt_frames[i - 2]) << "pause " << i;
  EXPECT_FALSE(db("Matchmaking/Games/match-ac").is_null());
  EXPECT_EQ(load_contacts(a.g().save_folder()), std::vector<std::string>{c_uid});
  ASSERT_NE(tile(c_uid), nullptr);
  EXPECT_EQ(tile(c_uid)->deleting, 0);
}

}  // namespace
}  // namespace dd::test
