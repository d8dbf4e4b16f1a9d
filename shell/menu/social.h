#pragma once
// The menu's social parts: the contact list (a horizontal scroll list of past opponents with
// whose turn it is and an inbox mark, the play and delete popups) and the visible players (the
// count on the "Online Players" button, the visibility switch and its popup, the section with up
// to five players and the challenge match).
//
// Index
//   contact list      Obj_ContactsSection_scroll_creator, Obj_ContactsSection_Contact,
//                     Obj_ContactsSection_more, Obj_ContactsSection_popup_play,
//                     Obj_ContactsSection_popup_destroy_confirmation, Obj_ContactsSection_delete
//   visible players   Obj_playersOnline_button, Obj_OnlinePlayers_Popup_wantsBeOnline,
//                     Obj_OnlinePlayers_Controller, Obj_playersOnline_lettering,
//                     Obj_Section_user, Obj_Section_user_fromUid
//
// Depths: the list builder 5 (its scroll in front of it), the player tiles are section items.

#include <optional>
#include <string>

#include "online/notify/notify.h"
#include "runtime/game.h"
#include "runtime/net/http.h"
#include "shell/menu/menu.h"
#include "ui/popup/popup.h"
#include "ui/scroll/scroll.h"

namespace dd {

inline constexpr int kContactsShown = 5;  ///< tiles before the more tile
inline constexpr double kContactsRowHeight = 200;

// ---- contact list ----

/// Builds the contact list when created and keeps its scroll list.
class Obj_ContactsSection_scroll_creator : public Instance {
 public:
  InstanceId scroll = kNoone;

  void on_create() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_ContactsSection_scroll_creator"; }
};

/// The data a contact tile and its popups show.
struct ContactCard {
  std::string uid, name, context, ranking = "----";
  SpriteId spr_profile = kNoSprite;
  SpriteId spr_flag = kNoSprite;
};

/// One contact (an item of the list). User events: 0 reads its match (ring and inbox mark),
/// 2 deletes the contact (the tile stays, faded, until the database has stored the delete).
class Obj_ContactsSection_Contact : public Obj_Scroll_Item, public MatchNoticeListener, public FocusHolder {
 public:
  std::string uid, name, context, ranking = "----";
  std::optional<std::string> photo;
  SpriteId spr_flag = kNoSprite;
  SpriteId spr_profile = kNoSprite;
  int chat_inbox = 0;
  int login_done = 0;
  InstanceId request = kNoone;
  int ready = 0;  ///< 1 once timer 0 has run: presses count from then on
  int deleting = 0;  ///< 1 while the delete of its match is on its way (presses are ignored)

  void on_create() override;
  void on_alarm(int n) override;
  void on_user(int n) override;
  void on_released() override;
  void on_backend_result() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_ContactsSection_Contact"; }
  /// The tile while it shows inside the list and takes a press: "contact UID" in the ring (names
  /// may repeat), said with the name and whose turn it is.
  void focus_targets(std::vector<FocusTarget>& out) const override;
  /// A notice for this contact's match: the tile reads its match again (turn ring, inbox mark).
  void on_match_notice(const std::string& match) override {
    if (match == context) user_event(0);
  }
  /// Fills the fields from the contact's record file (uid set first).
  void load_record();
  ContactCard card() const;
  /// Takes the tile and its holder out of the list and destroys both.
  void remove_from_list();

 protected:
  void draw_entry() override;
};

/// Adds the next contacts to the list (at most 5 at a time).
class Obj_ContactsSection_more : public Obj_Scroll_Item, public FocusHolder {
 public:
  int num = 0;
  int num_limit = kContactsShown;
  int moreThanLimit = 0;
  int ready = 0;

  void on_create() override;
  void on_alarm(int n) override;
  void on_released() override;
  std::string object_name() const override { return "Obj_ContactsSection_more"; }
  /// "More contacts" while it shows inside the list.
  void focus_targets(std::vector<FocusTarget>& out) const override;
  /// Counts the contacts not shown yet.
  void count();

 protected:
  void draw_entry() override;
};

/// Continue (right), close (left) or delete (middle) a contact's match.
class Obj_ContactsSection_popup_play : public Obj_Popup_ask_3 {
 public:
  ContactCard contact;
  void on_create() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_ContactsSection_popup_play"; }
};

/// Says that deleting removes the match for both players; OK (the delete picture) deletes.
class Obj_ContactsSection_popup_destroy_confirmation : public Obj_Popup_ask {
 public:
  ContactCard contact;
  void on_create() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_ContactsSection_popup_destroy_confirmation"; }
};

/// Attempts of a contact's delete before it is given up ("Delete contact / Failed"): seven,
/// 1, 2, 4, 8, 16 and 32 seconds apart.
inline constexpr int kContactDeleteAttempts = 7;

/// The delete of a contact's match, one attempt at a time with growing pauses. Persistent: it
/// goes on when the menu is left. Once the database has stored it the contact is forgotten
/// (list, record and picture) and its tile goes; when it is given up the contact stays.
class Obj_ContactsSection_delete : public Instance {
 public:
  std::string uid, context;
  InstanceId request = kNoone;
  int attempts_failed = 0;

  void on_create() override;
  void on_alarm(int n) override;
  void on_backend_result() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_ContactsSection_delete"; }
  /// Starts deleting a contact (nothing new when its delete is already under way).
  static void start(Game& game, const std::string& uid, const std::string& context);
  /// True while a delete of that contact is under way.
  static bool pending(Game& game, const std::string& uid);

 private:
  void set_tiles_deleting(int deleting);
};

/// The photo a tile shows for another player: under 18 only a built-in picture (the cached
/// downloads and addresses stay hidden), else the cached picture or the record's photo.
SpriteId contact_photo(Game& game, const std::string& uid, const std::optional<std::string>& photo);

// ---- visible players ----

/// The visibility switch beside the "Online Players" button.
class Obj_playersOnline_button : public Instance, public FocusHolder {
 public:
  int on = 1;  ///< 1 when the marker file was absent at creation

  void on_create() override;
  void on_draw() override;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_playersOnline_button"; }
  /// "visible" in the ring, said with its state, while the menu shows it and no section is open.
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

/// "Wants be visible to other players?": 2 (middle) visible, 1 (left) hidden, 0 (right) closes.
class Obj_OnlinePlayers_Popup_wantsBeOnline : public Obj_Popup_ask_3 {
 public:
  void on_create() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_OnlinePlayers_Popup_wantsBeOnline"; }
};

/// The visible-players section: five player tiles, refreshed every 10 seconds.
class Obj_OnlinePlayers_Controller : public Obj_Section_Controller_parent {
 public:
  HttpHandle request = -1;
  InstanceId user[5] = {kNoone, kNoone, kNoone, kNoone, kNoone};

  void on_create() override;
  void on_alarm(int n) override;
  void on_http(const HttpResult& result) override;
  std::string object_name() const override { return "Obj_OnlinePlayers_Controller"; }
  /// Shows a list of uids (user event 0 of a reading).
  void show_list(const std::vector<std::string>& uids);
};

/// "Choose Opponent", 80 below its position.
class Obj_playersOnline_lettering : public Obj_Section_item {
 public:
  void on_draw() override;
  std::string object_name() const override { return "Obj_playersOnline_lettering"; }
};

/// A player tile: tapping it opens the challenge match with that player, creating it when needed.
class Obj_Section_user : public Obj_Section_item {
 public:
  std::string uid, name, ranking = "---";
  std::optional<std::string> photo;
  SpriteId spr_flag = kNoSprite;
  SpriteId spr_profile = kNoSprite;
  int selected = 0;
  std::string newContext, newContext_ref;
  InstanceId exists_ind = kNoone, newGame_ind = kNoone;

  void on_create() override;
  void on_alarm(int n) override;
  void on_pressed() override;
  void on_step() override;
  void on_backend_result() override;
  void on_draw() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Section_user"; }
};

/// A player tile that reads the player's user node itself.
class Obj_Section_user_fromUid : public Obj_Section_user {
 public:
  InstanceId request = kNoone;
  void on_alarm(int n) override;
  void on_backend_result() override;
  std::string object_name() const override { return "Obj_Section_user_fromUid"; }
};

/// Registers the visible-players section as what the "Online Players" button opens.
void install_online_players_section();

}  // namespace dd
