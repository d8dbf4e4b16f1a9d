// The contact list on the menu, without a database: tiles from the contacts file, the more
// tile, taps versus drags, the play and delete popups, damaged files.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/backend.h"
#include "online/contacts/contacts_file.h"
#include "runtime/files/protected_map.h"
#include "runtime/log/log.h"
#include "shell/menu/social.h"
#include "tests/support/menu_game.h"

namespace dd::test {
namespace {

using nlohmann::json;
using test::MenuGame;

class ContactList : public ::testing::Test {
 protected:
  Game& g() { return menu_.game(); }
  /// Meets n players c1..cn (cn most recent), each in match m1..mn, then opens the menu.
  void meet_and_open(int n) {
    for (int i = 1; i <= n; ++i)
      contacts_meet(g().save_folder(), "c" + std::to_string(i),
                    json{{"name", "Player" + std::to_string(i)}, {"ranking", 1000 + i}}, "m" + std::to_string(i));
    open_menu();
  }
  void open_menu() {
    menu_.write_profile({{"name", "Me"}, {"age", 30}});
    g().start(kRoomMenu);
    test::tick_frames(g(), 12);
  }
  Obj_Scroll& list() { return *g().find<Obj_Scroll>(g().first<Obj_ContactsSection_scroll_creator>()->scroll); }
  // What the list shows, entry by entry: a uid, "" for an empty tile, "+N" / "+N+" for a more tile.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (InstanceId h : list().list) {
      auto* holder = g().find<Obj_Scroll_holder>(h);
      if (!holder || holder->list.empty()) continue;
      if (auto* t = g().find<Obj_ContactsSection_Contact>(holder->list[0])) out.push_back(t->uid);
      else if (auto* m = g().find<Obj_ContactsSection_more>(holder->list[0]))
        out.push_back("+" + std::to_string(m->num) + (m->moreThanLimit ? "+" : ""));
    }
    return out;
  }
  Obj_ContactsSection_Contact* tile(const std::string& uid) {
    for (auto* t : g().all<Obj_ContactsSection_Contact>())
      if (t->uid == uid) return t;
    return nullptr;
  }
  /// Drags the list horizontally by dx and lets it settle.
  void drag_list(double dx) {
    const double y = list().y + 100;
    test::press_room(g(), 400, y);
    for (int i = 1; i <= 5; ++i) {
      auto [wx, wy] = g().room_to_window(400 + dx * i / 5, y);
      g().input().push_move(wx, wy);
      g().tick();
    }
    test::release_room(g(), 400 + dx, y);
    test::tick_frames(g(), 90);
  }
  template <class T>
  T* resting_popup() {
    menu_.run_until([&] {
      T* p = g().first<T>();
      return p && std::abs(p->x - p->goX) < 2 && p->button_y != 0;
    }, 120);
    return g().first<T>();
  }

  MenuGame menu_;
};

// The more tile appears from five contacts on, with "+0" when nothing is left. With 12 contacts 7
// remain, but the number stops at 5 and a trailing "+" marks the rest.
TEST_F(ContactList, ShowsUpToFiveContactsMostRecentFirstThenAMoreTile) {
  struct Case {
    int contacts;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {0, {"", "", "", "", ""}},
      {3, {"c3", "c2", "c1", "", ""}},
      {5, {"c5", "c4", "c3", "c2", "c1", "+0"}},
      {12, {"c12", "c11", "c10", "c9", "c8", "+5+"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.contacts) + " contacts");
    // All cases share one save folder, so without this the contacts of the previous round would
    // still be listed.
    g().save_folder().remove(kContactsFile);
    meet_and_open(c.contacts);
    EXPECT_EQ(entries(), c.shown);
  }
  // The record gives each tile its name, ranking and match.
  auto* t = tile("c12");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, "Player12");
  EXPECT_EQ(t->ranking, "1012");
  EXPECT_EQ(t->context, "m12");
}

TEST_F(ContactList, TheMoreTileAddsFiveAtATime) {
  meet_and_open(12);
  drag_list(-500);  // bring the more tile into view
  auto press_more = [&] {
    auto* more = g().first<Obj_ContactsSection_more>();
    ASSERT_NE(more, nullptr);
    ASSERT_GT(more->x, 0);
    ASSERT_LT(more->x, g().room_width());
    test::tap_room(g(), more->x, more->y);
    test::tick_frames(g(), 12);
  };
  press_more();
  EXPECT_EQ(entries(), (std::vector<std::string>{"c12", "c11", "c10", "c9", "c8", "c7", "c6", "c5", "c4", "c3", "+2"}));
  drag_list(-1000);
  press_more();
  EXPECT_EQ(entries(), (std::vector<std::string>{"c12", "c11", "c10", "c9", "c8", "c7", "c6", "c5", "c4", "c3", "c2", "c1"}));
  EXPECT_EQ(g().count<Obj_ContactsSection_more>(), 0);
}

TEST_F(ContactList, ATapOpensThePlayPopupButTheEndOfADragDoesNot) {
  meet_and_open(3);
  for (auto* t : g().all<Obj_ContactsSection_Contact>()) t->login_done = 1;  // as the sign-in does
  auto* t = tile("c3");
  // Pressed on the tile, dragged away a little and back, released over it: not a tap.
  test::press_room(g(), t->x, t->y);
  for (double dx : {20.0, 40.0, 20.0, 0.0}) {
    auto [wx, wy] = g().room_to_window(t->x + dx, t->y);
    g().input().push_move(wx, wy);
    g().tick();
  }
  test::release_room(g(), t->x, t->y);
  EXPECT_FALSE(g().exists<Obj_ContactsSection_popup_play>());
  test::tick_frames(g(), 60);
  t = tile("c3");
  test::tap_room(g(), t->x, t->y);
  auto* popup = g().first<Obj_ContactsSection_popup_play>();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->contact.context, "m3");
  EXPECT_EQ(popup->contact.name, "Player3");
  // An empty tile opens nothing.
  g().destroy_all<Obj_Popup>();
  test::tick_frames(g(), 2);
  std::vector<Obj_ContactsSection_Contact*> empty;
  for (auto* c : g().all<Obj_ContactsSection_Contact>())
    if (c->uid.empty()) empty.push_back(c);
  ASSERT_FALSE(empty.empty());
  empty[0]->login_done = 1;
  test::tap_room(g(), empty[0]->x, empty[0]->y);
  EXPECT_FALSE(g().exists<Obj_ContactsSection_popup_play>());
}

TEST_F(ContactList, DeletingFromTheConfirmationSendsTheDeleteAndKeepsTheContactUntilItIsStored) {
  meet_and_open(3);
  ASSERT_TRUE(g().save_folder().write_text("c2.png", "not really a png"));
  for (auto* t : g().all<Obj_ContactsSection_Contact>()) t->login_done = 1;
  test::tap_room(g(), tile("c2")->x, tile("c2")->y);
  auto* play = resting_popup<Obj_ContactsSection_popup_play>();
  ASSERT_NE(play, nullptr);
  test::tick_frames(g(), 1);
  EXPECT_TRUE(g().drawn().has_text("Player2"));
  test::tap_gui(g(), play->x, play->button_y);  // the middle button: delete
  auto* confirm = resting_popup<Obj_ContactsSection_popup_destroy_confirmation>();
  ASSERT_NE(confirm, nullptr);
  test::tick_frames(g(), 1);
  EXPECT_NE(g().drawn().find_text("for both players"), nullptr) << "the popup says what deleting does";
  test::tap_gui(g(), confirm->x + 90, confirm->button_y);  // OK, showing the delete picture
  menu_.run_until([&] { return !g().exists<Obj_Popup>(); }, 120);
  // The delete of the shared match is under way (to the database, for both players).
  const auto* deleting = g().first<Obj_ContactsSection_delete>();
  ASSERT_NE(deleting, nullptr);
  EXPECT_EQ(deleting->context, "m2");
  // There is no database here: the delete is not stored, so the contact stays, faded and closed.
  EXPECT_EQ(entries(), (std::vector<std::string>{"c3", "c2", "c1", "", ""}));
  ASSERT_NE(tile("c2"), nullptr);
  EXPECT_EQ(tile("c2")->deleting, 1);
  test::tap_room(g(), tile("c2")->x, tile("c2")->y);
  test::tick_frames(g(), 2);
  EXPECT_FALSE(g().exists<Obj_ContactsSection_popup_play>()) << "a contact being deleted does not open";
  EXPECT_EQ(load_contacts(g().save_folder()), (std::vector<std::string>{"c3", "c2", "c1"}));
  EXPECT_TRUE(g().save_folder().exists("c2.dat"));
  EXPECT_TRUE(g().save_folder().exists("c2.png"));
}

TEST_F(ContactList, DamagedOrHostileFilesStillDrawTheirTiles) {
  std::vector<std::string> log;
  LogSink previous = set_log_sink([&](std::string_view l) { log.emplace_back(l); });
  save_protected_map(g().save_folder(), kContactsFile, json{{"contacts", R"(["ok1","../../x","bad1","norec"])"}});
  save_protected_map(g().save_folder(), "ok1.dat", json{{"name", "Fine"}, {"context", "k1"}});
  g().save_folder().write_text("bad1.dat", "DDMAP1 garbage\n{}");
  open_menu();
  set_log_sink(previous);
  EXPECT_EQ(entries(), (std::vector<std::string>{"ok1", "bad1", "norec", "", ""}));
  EXPECT_EQ(tile("ok1")->name, "Fine");
  EXPECT_EQ(tile("bad1")->name, "");
  EXPECT_EQ(tile("bad1")->context, "") << "a contact without its record cannot be opened";
  EXPECT_EQ(tile("norec")->ranking, "----");
  int file_lines = 0;
  for (const std::string& l : log) file_lines += l.rfind("FILE:", 0) == 0 ? 1 : 0;
  EXPECT_EQ(file_lines, 2) << "one line for the refused entry, one for the damaged record";
  test::tick_frames(g(), 2);
  EXPECT_TRUE(g().drawn().has_text("Fine"));
}

TEST_F(ContactList, AnotherPlayersOwnPhotoIsShownOnlyFromEighteen) {
  // A cached download (the player's own photo) and the photo member, at each side of 18.
  contacts_meet(g().save_folder(), "c1", json{{"name", "Own"}}, "m1");
  contacts_meet(g().save_folder(), "c2", json{{"name", "Builtin"}, {"photo", "Sprite_profile_guess"}}, "m2");
  contacts_meet(g().save_folder(), "c3", json{{"name", "Address"}, {"photo", "https://example.invalid/p.png"}}, "m3");
  contacts_meet(g().save_folder(), "c4", json{{"name", "None"}}, "m4");
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_1"), 0, (g().save_folder().root() / "c1.png").string()));
  struct Case {
    int age;
    const char* own;       // c1: cached download
    const char* builtin;   // c2
    const char* address;   // c3 (under 18: hidden; from 18 it loads from the address)
  };
  for (const Case c : {Case{17, "Sprite_profile_hidden", "Sprite_profile_guess", "Sprite_profile_hidden"},
                       Case{18, "", "Sprite_profile_guess", ""}}) {
    SCOPED_TRACE("age " + std::to_string(c.age));
    menu_.write_profile({{"name", "Me"}, {"age", c.age}});
    g().start(kRoomMenu);
    test::tick_frames(g(), 3);
    auto name = [&](const char* uid) { return g().sprites().name(tile(uid)->spr_profile); };
    auto builtin = [&](const char* uid) { return g().sprites().is_builtin(tile(uid)->spr_profile); };
    if (*c.own) {
      EXPECT_EQ(name("c1"), c.own);
    } else {
      EXPECT_FALSE(builtin("c1")) << "the cached picture itself";
    }
    EXPECT_EQ(name("c2"), c.builtin);
    if (*c.address) {
      EXPECT_EQ(name("c3"), c.address);
    } else {
      EXPECT_FALSE(builtin("c3"));
    }
    EXPECT_EQ(name("c4"), "Sprite_profile_default");
  }
}

}  // namespace
}  // namespace dd::test
