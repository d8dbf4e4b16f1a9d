// The contact list of the menu: tiles of past opponents in a horizontal scroll list, the more
// tile, and the play and delete popups.
#include <algorithm>

#include "backend/backend.h"
#include "online/messages/chat_messages.h"
#include "online/contacts/contacts_file.h"
#include "online/layout/layout.h"
#include "profile/geo/geo.h"
#include "runtime/log/log.h"
#include "shell/menu/menu_internal.h"
#include "shell/menu/social.h"
#include "store/profile.h"
#include "online/match/match_context.h"

namespace dd {

namespace {

// Keeps the menu's list of saved opponents on screen and carries a tile from creation to match or
// deletion. The creator reads the saved uids and puts a tile for each one it shows into a holder,
// and the scroll list stores the holders. User event 0 reads a tile's match from the database, and
// the reply picks the ring and the chat mark, or drops a contact whose match is gone. A press
// opens the play popup with a copy of the contact. From there the player enters the online room
// or, after a second popup, sends user event 2 back to the tile, which starts the delete.
constexpr double kTileScale = 0.85;
// The centre sits 20 above the middle of the slot to leave room for the name: draw_entry writes it
// 105 lower, at 185 of the 200.
constexpr double kTileOffsetX = 100, kTileOffsetY = 80;  // the tile's centre inside its 200 x 200 slot
constexpr const char* kRoomOnline = "Room_Game_online";

// A picture made at run time belongs to its tile; built-in pictures are shared.
void free_picture(Game& game, SpriteId& s) {
  if (game.sprites().exists(s) && !game.sprites().is_builtin(s)) game.sprites().remove(s);
  // The handle is cleared as well, so later exists checks do not ask about a picture that was just
  // removed.
  s = kNoSprite;
}

// The item inside a new holder, appended to `list`.
template <class T>
T& add_holder_with(Game& game, InstanceList& list) {
  // The scroll list gets the holder's id and the holder gets the item's id. Code that starts from
  // an item therefore climbs two steps, item to holder to list, through `owner`, as
  // remove_from_list does.
  auto* holder = game.create<Obj_Scroll_holder>(0, 0, 0);
  auto* item = game.create<T>(kTileOffsetX, kTileOffsetY, 0);
  holder->list.push_back(item->id());
  list.push_back(holder->id());
  return *item;
}

Obj_ContactsSection_Contact& add_contact(Game& game, InstanceList& list, const std::string& uid) {
  auto& tile = add_holder_with<Obj_ContactsSection_Contact>(game, list);
  // The uid can only be given after create has run on_create, so everything that depends on it is
  // loaded here and not in on_create.
  tile.uid = uid;
  tile.load_record();
  // The delete object is persistent and can outlive the tile it began from. A tile built while
  // that delete is still pending must start out faded and closed to presses too.
  tile.deleting = Obj_ContactsSection_delete::pending(game, uid) ? 1 : 0;
  return tile;
}

void draw_contact_card(Game& game, const ContactCard& c, double x, double y) {
  Draw& d = game.draw();
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_font(game.fonts().find(kFontTexts30));
  d.text(x, y - 230, c.name);
  // The photo's corner at (x - 64, y - 164) with a side of 128 puts its centre at (x, y - 100),
  // the point where the ring is drawn next. Move both together.
  if (game.sprites().exists(c.spr_profile)) d.sprite_stretched(c.spr_profile, 0, x - 64, y - 164, 128, 128);
  d.sprite(game.sprites().find("Sprite_profileRing_white"), 0, x, y - 100);
  d.sprite(game.sprites().find("Sprite_ranking"), 0, x, y - 20);
  d.set_font(game.fonts().find(kFontNumbers));
  d.text_transformed(x, y - 20, c.ranking, 0.8, 0.8, 0);
  if (game.sprites().exists(c.spr_flag)) d.sprite(c.spr_flag, 0, x + 60, y - 160);
}

}  // namespace

SpriteId contact_photo(Game& game, const std::string& uid, const std::optional<std::string>& photo) {
  // Both gate other players' own photos by the own age.
  const bool cached = is_safe_photo_uid(uid) && game.save_folder().exists(uid + ".png");
  // The uid becomes part of a file name, so is_safe_photo_uid is asked first, and the && keeps a
  // refused uid away from the file lookup. Without a cached file the picture comes from `photo`,
  // which may be empty.
  return cached ? Scr_getProfilePhoto_local(uid) : Scr_getProfilePhoto(photo);
}

// ---- the list ----

void Obj_ContactsSection_scroll_creator::on_create() {
  Game& g = game();
  // The order of this file is the order of the tiles. The more tile relies on it when it continues
  // at the index after the last shown contact.
  const std::vector<std::string> uids = load_contacts(g.save_folder());
  InstanceList list;
  int shown = 0;
  for (std::size_t a = 0; a < uids.size(); ++a) {
    add_contact(g, list, uids[a]);
    ++shown;
    if (uids.size() > kContactsShown - 1 && a == kContactsShown - 1) {
      // The more tile must be made after the contact tiles, because its on_create counts the tiles
      // that exist at that moment to find how many contacts are left.
      add_holder_with<Obj_ContactsSection_more>(g, list);
      break;
    }
  }
  // A short list is filled up with tiles that have no uid; 2 contacts leave kContactsShown - 2 of
  // them. They draw as empty slots and ignore presses.
  for (; shown < kContactsShown; ++shown) add_holder_with<Obj_ContactsSection_Contact>(g, list);
  scroll = Scroll_create(g, x, y, depth, g.room_width(), kContactsRowHeight, std::move(list), "H", 200, 1).id();
}

// ---- contact tile ----

void Obj_ContactsSection_Contact::on_create() {
  // Tiles all listen for the same kind of reply, so take_match_read has to compare the request id
  // before it uses an answer.
  on_reply(*this, "RealTime_Node_read_once", [this](const Envelope& e) { take_match_read(e); });
  image_xscale = image_yscale = kTileScale;
  image_speed = 0;
  // The mask gives the tile its press area before a reply has chosen a ring sprite, and draw_entry
  // also uses it as the picture of an empty slot.
  mask_index = game().sprites().find("Sprite_ContactsSection_empty");
  alarm[0] = 10;
  // The photo waits one frame because uid and photo are filled in by add_contact after this method
  // returns.
  alarm[1] = 1;
}

void Obj_ContactsSection_Contact::load_record() {
  Game& g = game();
  const auto record = load_contact_record(g.save_folder(), uid);
  if (!record) return;  // an empty name and ranking, no context: it cannot be opened
  name = record->name;
  context = record->context;
  ranking = record->ranking;
  photo = record->photo;
  spr_flag = record->country.empty() ? kNoSprite : flag_sprite(g, record->country);
}

// The popup gets copies of the values, but spr_profile is just a handle to a picture the tile
// frees when it goes. That is why draw_contact_card checks that the sprite still exists.
ContactCard Obj_ContactsSection_Contact::card() const { return {uid, name, context, ranking, spr_profile, spr_flag}; }

void Obj_ContactsSection_Contact::remove_from_list() {
  Game& g = game();
  if (auto* holder = g.find<Obj_Scroll_holder>(owner))
    if (auto* list = g.find<Obj_Scroll>(holder->owner)) {
      // The holder's id leaves the list before the refresh and before the holder is destroyed, so
      // the list closes the gap and keeps no id of a destroyed holder.
      list->list.erase(std::remove(list->list.begin(), list->list.end(), holder->id()), list->list.end());
      Scroll_refresh(*list);
    }
  g.destroy(owner);
  destroy();
}

void Obj_ContactsSection_Contact::on_alarm(int n) {
  if (n == 0) {
    ready = 1;
  } else if (n == 1 && !uid.empty()) {
    spr_profile = contact_photo(game(), uid, photo);
  }
}

// Event 0 reads the match and event 2 deletes the contact; other numbers go to the scroll item
// base. Without a context there is no match to read, so event 0 does nothing.
void Obj_ContactsSection_Contact::on_user(int n) {
  Game& g = game();
  if (n == 0) {
    if (!context.empty()) request = Firebase_RealTime_Node_read_once(layout::match(context));
  } else if (n == 2) {
    if (context.empty()) {
      // Nothing in the database to delete.
      contacts_forget(g.save_folder(), uid);
      remove_from_list();
      return;
    }
    // The tile stays in the list for now. The delete object marks it as deleting and removes it
    // once the database has stored the delete, or clears the mark when the attempts run out.
    Obj_ContactsSection_delete::start(g, uid, context);
  } else {
    Obj_Scroll_Item::on_user(n);
  }
}

void Obj_ContactsSection_Contact::take_match_read(const Envelope& e) {
  Game& g = game();
  if (e.id != request) return;
  // A reply without data means either that the request gave up or that the match does not exist.
  // The two must be told apart while `request` still holds the handle, hence before it is cleared:
  // giving up keeps the contact, a missing match removes it.
  const bool gave_up = e.exists != 1 && request_gave_up(g, request);
  request = kNoone;
  if (e.exists != 1) {
    if (gave_up) {
      g.debug_log("This is a bad internet connection");
    } else {
      // The match is gone (the other player deleted it): nothing is left to delete there.
      contacts_forget(g.save_folder(), uid);
      remove_from_list();
    }
    return;
  }
  // With exceptions turned off, malformed text yields a discarded value, which is not an object.
  // The tile then keeps the ring and chat mark it had.
  const nlohmann::json node = nlohmann::json::parse(e.value_text(), nullptr, false);
  if (!node.is_object()) return;
  const auto interaction = node.find("interaction");
  chat_inbox = interaction != node.end() && interaction->is_object() && interaction->contains("chat") ? 1 : 0;
  std::string turn;
  if (const auto m = node.find("match"); m != node.end() && m->is_object())
    if (const auto t = m->find("playerTurn"); t != m->end() && t->is_string()) turn = t->get<std::string>();
  // The test for an empty turn matters when playerTurn is missing and nobody is signed in: two
  // empty strings would otherwise compare equal and show the green ring.
  const bool mine = !turn.empty() && turn == signed_in_uid(g);
  sprite_index = g.sprites().find(mine ? "Sprite_profileRing_green" : "Sprite_profileRing_red");
  image_speed = 0.5;
}

void Obj_ContactsSection_Contact::on_released() {
  Game& g = game();
  // A press needs a loaded context, the 10-frame wait over, no delete under way, no popup or
  // section open, a click the scroll list accepts, and a signed-in player. Empty slots drop out at
  // the first test.
  if (context.empty() || ready == 0 || deleting == 1 || Script_Popup_isOn(g) || section_is_open(g) ||
      Scroll_isValidClick(*this) != 1 || login_done == 0)
    return;
  auto* popup = g.create<Obj_ContactsSection_popup_play>(0, 0);
  popup->contact = card();
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

namespace {

// A tile the player can press now: inside the list's rectangle, whose master clips the rest.
bool tile_shown(const Obj_Scroll_parent& tile) {
  // The tile's centre decides: with the centre outside the list or right on its edge, the tile is
  // not offered as a focus target.
  const auto* list = tile.game().find<Obj_Scroll>(tile.master);
  return list && list->contains_strictly(tile.x, tile.y);
}

FocusTarget tile_target(const Obj_Scroll_parent& tile, std::string label, std::string spoken) {
  // Half of the 128 wide tile at scale 0.85 is 54.4, the same radius draw_entry uses for the
  // photo.
  const double half = 64 * kTileScale;
  return {Layer::world, tile.x, tile.y, half, half, std::move(label), std::move(spoken)};
}

}  // namespace

void Obj_ContactsSection_Contact::focus_targets(std::vector<FocusTarget>& out) const {
  if (uid.empty() || context.empty() || ready == 0 || deleting == 1 || login_done == 0 || !tile_shown(*this)) return;
  // Whose turn it is has no field of its own here; the ring set by take_match_read carries it. A
  // change of ring sprites has to be made in both places.
  const bool mine = sprite_index == game().sprites().find("Sprite_profileRing_green");
  out.push_back(tile_target(*this, "contact " + uid,
                            name + (mine ? ", your turn" : ", waiting") + (chat_inbox ? ", new chat" : "")));
}

void Obj_ContactsSection_more::focus_targets(std::vector<FocusTarget>& out) const {
  if (ready == 1 && tile_shown(*this)) out.push_back(tile_target(*this, "More contacts", ""));
}

void Obj_ContactsSection_Contact::on_clean_up() { free_picture(game(), spr_profile); }

void Obj_ContactsSection_Contact::draw_entry() {
  Game& g = game();
  Draw& d = g.draw();
  const double X = Xdraw, Y = Ydraw, s = kTileScale;
  if (uid.empty()) {
    d.sprite_ext(mask_index, 0, X, Y, s, s, 0, kWhite, 1);
    return;
  }
  // A contact whose delete is on its way shows faded.
  const double a = deleting == 1 ? 0.4 : 1;
  // Text calls take no alpha argument, so the fade is set on the drawing state for them and passed
  // to the sprites separately. It must return to 1 at the end, or whatever is drawn next would
  // fade too.
  d.set_alpha(a);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_font(g.fonts().find(kFontTexts20));
  d.text(X, Y + 105, name);
  const double r = 64 * s;
  if (g.sprites().exists(spr_profile)) d.sprite_stretched(spr_profile, 0, X - r, Y - r, 2 * r, 2 * r, kWhite, a);
  if (sprite_index != kNoSprite) d.sprite_ext(sprite_index, image_index, X, Y, s, s, 0, kWhite, a);
  // Before the ring is known a height of 160 stands in: 160 * 0.85 / 2 = 68, so the ranking is
  // drawn 48 below the centre.
  const double half = (sprite_index != kNoSprite ? g.sprites().height(sprite_index) : 160) * s / 2;
  d.sprite_ext(g.sprites().find("Sprite_ranking"), 0, X, Y + half - 20, 0.6, 0.6, 0, kWhite, a);
  d.set_font(g.fonts().find(kFontNumbers));
  d.text_transformed(X, Y + half - 20, ranking, 0.55, 0.55, 0);
  if (chat_inbox == 1) d.sprite_ext(g.sprites().find("Sprite_inbox"), 0, X - 70 * s, Y - 70 * s, s, s, 0, kWhite, a);
  if (g.sprites().exists(spr_flag)) d.sprite_ext(spr_flag, 0, X + 70 * s, Y - 70 * s, 0.5, 0.5, 0, kWhite, a);
  d.set_alpha(1);
}

// ---- more tile ----

void Obj_ContactsSection_more::on_create() {
  sprite_index = game().sprites().find("Sprite_ContactsSection_more");
  image_xscale = image_yscale = kTileScale;
  alarm[0] = 10;
  count();
}

void Obj_ContactsSection_more::count() {
  Game& g = game();
  int tiles = 0;
  g.for_each<Obj_ContactsSection_Contact>([&](Obj_ContactsSection_Contact& t) { tiles += t.uid.empty() ? 0 : 1; });
  // Saved contacts minus the tiles that carry one, never below zero. With 30 saved, 8 shown and a
  // num_limit of 20, say, 22 are left, so num becomes 20 and the tile shows "20+".
  num = std::max(0, static_cast<int>(load_contacts(g.save_folder()).size()) - tiles);
  moreThanLimit = 0;
  if (num > num_limit) {
    num = num_limit;
    moreThanLimit = 1;
  }
}

void Obj_ContactsSection_more::on_alarm(int n) {
  if (n == 0) ready = 1;
}

void Obj_ContactsSection_more::on_released() {
  Game& g = game();
  if (ready == 0 || Script_Popup_isOn(g) || section_is_open(g) || Scroll_isValidClick(*this) != 1) return;
  auto* holder = g.find<Obj_Scroll_holder>(owner);
  auto* list = holder ? g.find<Obj_Scroll>(holder->owner) : nullptr;
  if (!list) return;
  // Taking this tile's holder out first lets the new tiles be appended where it stood, at the end
  // of the list.
  list->list.erase(std::remove(list->list.begin(), list->list.end(), holder->id()), list->list.end());
  int shown = 0;
  g.for_each<Obj_ContactsSection_Contact>([&](Obj_ContactsSection_Contact& t) { shown += t.uid.empty() ? 0 : 1; });
  const std::vector<std::string> uids = load_contacts(g.save_folder());
  const bool signed_in = player_signed_in(g);
  // With 8 shown and num 5 this adds uids[8] to uids[12]. The file is read anew, and the second
  // bound stops the loop if it now holds fewer contacts than count() saw.
  for (int i = 0; i < num && shown + i < static_cast<int>(uids.size()); ++i) {
    auto& tile = add_contact(g, list->list, uids[static_cast<std::size_t>(shown + i)]);
    // These tiles appear after the sign-in was announced, so they are told here; otherwise they
    // would stay closed to presses and never read their match.
    if (signed_in) {
      tile.login_done = 1;
      tile.user_event(0);
    }
  }
  // The replacement counts for itself in on_create, which by now includes the tiles just added.
  if (moreThanLimit == 1) add_holder_with<Obj_ContactsSection_more>(g, list->list);
  Scroll_refresh(*list);
  g.destroy(holder->id());
  destroy();
}

void Obj_ContactsSection_more::draw_entry() {
  Game& g = game();
  Draw& d = g.draw();
  d.sprite_ext(sprite_index, 0, Xdraw, Ydraw, kTileScale, kTileScale, 0, kWhite, 1);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_font(g.fonts().find("Font_numbers_50"));
  d.text(Xdraw, Ydraw, std::to_string(num) + (moreThanLimit == 1 ? "+" : ""));
}

// ---- popups ----

void Obj_ContactsSection_popup_play::on_create() {
  Obj_Popup_ask_3::on_create();
  // The card (name, photo, ranking) needs the taller panel.
  set_background(kSprPopupMiddle);
  title_draw = 0;
  text_draw = 0;
}

void Obj_ContactsSection_popup_play::on_user(int n) {
  Game& g = game();
  if (n == 0) {
    // The chosen context is the hand-over to the online room, so it is stored before the room
    // change is requested.
    online_match_choice(g).context = contact.context;
    g.room_goto(kRoomOnline);
  } else if (n == 2 && !contact.context.empty()) {
    auto* confirm = g.create<Obj_ContactsSection_popup_destroy_confirmation>(0, 0);
    confirm->contact = contact;
  }
}

void Obj_ContactsSection_popup_play::on_draw_gui() {
  Obj_Popup_ask_3::on_draw_gui();
  draw_contact_card(game(), contact, x, y);
}

void Obj_ContactsSection_popup_destroy_confirmation::on_create() {
  // The delete picture is set before the base on_create runs, so it is already in place there; the
  // panel and the draw switches are set afterwards.
  button_ok = game().sprites().find(kSprButtonDelete);
  Obj_Popup_ask::on_create();
  set_background(kSprPopupMiddle);
  title_draw = 0;
  text_draw = 0;
}

void Obj_ContactsSection_popup_destroy_confirmation::on_user(int n) {
  if (n != 0) return;
  const std::string context = contact.context;
  game().for_each<Obj_ContactsSection_Contact>([&](Obj_ContactsSection_Contact& t) {
    // Tiles are matched by context, which must not be empty here: an empty one would also match
    // the empty slots and contacts without a record. The play popup checks this before it opens
    // the confirmation.
    if (t.context == context) t.user_event(2);
  });
}

void Obj_ContactsSection_popup_destroy_confirmation::on_draw_gui() {
  Obj_Popup_ask::on_draw_gui();
  Game& g = game();
  draw_contact_card(g, contact, x, y);
  Draw& d = g.draw();
  d.set_font(g.fonts().find(kFontTexts20));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text(x, y + 90, "Delete this contact?\nThe match is deleted\nfor both players.");
}

}  // namespace dd
