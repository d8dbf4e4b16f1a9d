// The chat panel and its pieces.
#include "backend/backend.h"
#include "online/chat/chat.h"
#include "store/profile.h"
#include "ui/keyboard/keyboard.h"
#include "ui/view_scaling.h"

namespace dd {

namespace {

// Runs the folding chat panel: a press on the tab creates the pieces off the left side, each step
// slides them along with the controller, and the end of the fold destroys them. What must outlast
// the pieces, namely the draft, the unread count and the scroll list, lives in Obj_Chat_messages.
// The keyboard reports to the text box through on_user, where a closed keyboard either sends the
// text or, while it is being put away, keeps it as the draft. Presses are ignored while a popup
// stands over the chat.
constexpr double kExpressionButtonSize = 90;  // room units: the faces are easy to hit

Obj_Chat_controller* panel(Game& game) { return game.first<Obj_Chat_controller>(); }

void click(Game& game) { Script_Sound_Adapter_play(game, kSoundClick, 100, false); }

// Only starts the glide back; the pieces live on until the controller's on_step finds the panel
// home, so a piece may keep working after calling this.
void fold(Game& game) {
  if (auto* p = panel(game)) p->user_event(0);
}

void set_sprite(Instance& self, const char* name) { self.sprite_index = self.game().sprites().find(name); }

}  // namespace

bool popup_over_chat(Game& game) { return game.count<Obj_Popup>() > 0; }

namespace {

}  // namespace

// ---- the panel ----

void Obj_Chat_controller::on_create() {
  set_sprite(*this, "Sprite_Chat_tab");
  active = 0;
  returning = 0;
  // Made while the room is set up, the view is known only from the room start on.
  if (fitframe_scaler()) place();
}

void Obj_Chat_controller::on_room_start() { place(); }

// Position and target are set together, so the panel rests at the edge instead of gliding there.
void Obj_Chat_controller::place() {
  init_x = Fitframe_getLeft();
  x = goX = init_x;
  y = Fitframe_getY();
}

void Obj_Chat_controller::on_step() {
  Game& g = game();
  // Each step covers a tenth of the remaining way: from 0 towards 1000 it stands at 100, then 190,
  // then 271. The steps keep shrinking, so the end of the fold is tested below with a margin of 5
  // and not for equality.
  x += (goX - x) / 10;
  const double travel = x - init_x;
  // The position is worked out from the creation x each time, so no rounding adds up and a piece
  // must not move its own x.
  g.for_each<Obj_Chat_components>([travel](Obj_Chat_components& piece) { piece.x = piece.xstart + travel; });
  if (returning == 1 && x - 5 < goX) {
    // Cleared again at the end of the fold, because texts that came in while the panel was open
    // have raised the count.
    if (auto* m = chat_messages(g)) m->chat_unread_count = 0;
    returning = 0;
    active = 0;
    g.destroy_all<Obj_Chat_components>();
  }
}

void Obj_Chat_controller::on_pressed() {
  Game& g = game();
  // More than 10 units from the edge means open or still gliding, and a second press there would
  // create the pieces twice.
  if (x > init_x + 10 || returning == 1 || popup_over_chat(g)) return;
  click(g);
  if (auto* m = chat_messages(g)) m->chat_unread_count = 0;
  active = 1;
  goX = g.room_width();
  const double W = g.room_width();
  const int d = depth - 10;
  // Pieces are placed one room width to the left of where they end up. From rest, the travel is W
  // - init_x: the send button starts at init_x - 100 and arrives at W - 100, the close button at W
  // / 2.
  g.create<Obj_Chat_close>(x - W / 2, y - 380, d);
  g.create<Obj_Chat_textbox>(x - W + 100, y - 280, d);
  g.create<Obj_Chat_send>(x - 100, y - 280, d);
  g.create<Obj_Chat_conversation>(x - W / 2, y - 100, d);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 5; ++c) {
      // Two rows of five: row 1, column 2 gives 1 * 5 + 2 = 7, which is both the picture frame and
      // the number that is sent.
      auto* e = g.create<Obj_Chat_emoji>(x - W + 100 + c * 140, y + 120 + r * 160, d);
      e->ind = r * 5 + c;
      e->image_index = e->ind;
    }
  if (auto* m = chat_messages(g))
    if (auto* s = g.find<Obj_Scroll>(m->scroll)) Scroll_refresh(*s);
}

// active stays 1 until on_step ends the fold, so presses behind the panel remain blocked while it
// glides back.
void Obj_Chat_controller::on_user(int n) {
  if (n != 0) return;
  goX = init_x;
  returning = 1;
}

void Obj_Chat_controller::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  d.sprite(g.sprites().find("Sprite_Chat_background"), 0, x, y);
  draw_self();
  const auto* m = chat_messages(g);
  d.set_font(g.fonts().find(kChatNoticeFont));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.text(x + g.sprites().width(sprite_index) / 2.0, y - 25, std::to_string(m ? m->chat_unread_count : 0));
}

void Obj_Chat_controller::focus_targets(std::vector<FocusTarget>& out) const {
  // The same 10 unit margin as in on_pressed, so the tab is offered only where a press on it would
  // open the panel.
  if (active == 1 || x > init_x + 10 || popup_over_chat(game())) return;
  const auto* m = chat_messages(game());
  const int unread = m ? m->chat_unread_count : 0;
  FocusTarget t = focus_target_of(*this, Layer::world, "Chat");
  if (unread > 0) t.spoken = "Chat, " + std::to_string(unread) + " unread";
  out.push_back(std::move(t));
}

// ---- pieces ----

namespace {

// The panel's pieces take presses once it stands open (not while it glides in or folds).
bool piece_reachable(const Instance& piece) {
  Game& g = piece.game();
  const auto* panel = g.first<Obj_Chat_controller>();
  // active is already 1 while the panel glides in, so the position test is what holds back pieces
  // that are still outside the room.
  return panel && panel->active == 1 && panel->returning == 0 && !popup_over_chat(g) && piece.x >= 0 &&
         piece.x <= g.room_width();
}

}  // namespace

void Obj_Chat_components::focus_targets(std::vector<FocusTarget>& out) const {
  const std::string label = focus_label();
  if (!label.empty() && piece_reachable(*this)) out.push_back(focus_target_of(*this, Layer::world, label));
}

void Obj_Chat_textbox::focus_targets(std::vector<FocusTarget>& out) const {
  // This override does not go through focus_label, which stays empty for the text box, so it has
  // to check by itself that the piece can be reached.
  if (chat != 1 || !piece_reachable(*this)) return;  // texts only for players who may chat
  FocusTarget t = focus_target_of(*this, Layer::world, "Message");
  t.spoken = text.empty() ? "Message, type a text" : "Message: " + text;
  out.push_back(std::move(t));
}

void Obj_Chat_close::on_create() { set_sprite(*this, "Sprite_Chat_close"); }

// The keyboard is put away now and not left to on_destroy, which runs only when the fold has
// ended.
void Obj_Chat_close::on_pressed() {
  if (popup_over_chat(game())) return;
  click(game());
  // Closing the panel is not sending: what was typed waits in the box.
  if (auto* box = game().first<Obj_Chat_textbox>()) box->put_away_keyboard();
  fold(game());
}

void Obj_Chat_textbox::on_create() {
  set_sprite(*this, "Sprite_Chat_textbox");
  myUid = signed_in_uid(game());
  const auto map = load_profile(game());
  // A missing profile or a setting that is not a number counts as 0, which keeps the box out of
  // the focus ring.
  chat = map && map->contains("chat") && (*map)["chat"].is_number() ? static_cast<int>((*map)["chat"].get<double>()) : 0;
  if (auto* m = chat_messages(game())) text = m->draft;
}

void Obj_Chat_textbox::on_pressed() {
  Game& g = game();
  if (g.exists(myKeyboard_input) || popup_over_chat(g)) return;
  close_keyboard();
  auto* kb = g.create<Obj_keyboard>(0, 0, 0);
  kb->text = text;  // typing goes on from the draft
  // The keyboard calls back by number: 0 reaches on_user as a changed text, 1 as a closed
  // keyboard. Both must match the branches there.
  kb->change_obj = id();
  kb->change_numb = 0;
  kb->finish_obj = id();
  kb->finish_numb = 1;
  myKeyboard_input = kb->id();
  alarm[0] = 3;
}

void Obj_Chat_textbox::on_alarm(int n) {
  if (n != 0) return;
  // The alarm keeps rearming itself after the keyboard has gone, so a cursor left visible is
  // cleared within three frames.
  if (!game().exists(myKeyboard_input)) activeInputCharacter = "";
  else activeInputCharacter = activeInputCharacter.empty() ? "|" : "";
  alarm[0] = 3;
}

void Obj_Chat_textbox::on_user(int n) {
  Game& g = game();
  auto* kb = g.find<Obj_keyboard>(myKeyboard_input);
  if (n == 0) {
    if (!kb) return;
    text = kb->text;
    // A message never grows wider than the box: the character that overflows is dropped.
    Draw& d = g.draw();
    d.set_font(g.fonts().find(font));
    const double room = g.sprites().width(sprite_index) - 50.0;
    // The shortened text is written back to the keyboard, or the next change would bring the
    // dropped characters back. With a sprite 500 wide the text may take 450.
    while (!text.empty() && d.text_width(text) > room) {
      text = utf8_drop_last(text);
      kb->text = text;
    }
  } else if (n == 1) {
    // Without a keyboard the box's own text is used; this is how the send button sends a draft.
    // The keyboard's text has to be read before the keyboard is destroyed.
    const std::string message = kb ? kb->text : text;
    myKeyboard_input = kNoone;
    if (kb) kb->destroy();
    auto* m = chat_messages(g);
    // Putting away keeps the text in two places: in the box for this opening and in the draft for
    // the next box, which reads it in on_create.
    if (putting_away_) {
      text = message;
      if (m) m->draft = message;
      return;
    }
    // Box and draft are emptied before sending, so a second press on send finds nothing to repeat.
    text = "";
    if (m) m->draft.clear();
    // An empty text says nothing, and the database refuses it: closing the keyboard without
    // typing sends nothing.
    if (message.empty()) return;
    if (m) m->send_text(message);
  }
}

void Obj_Chat_textbox::close_keyboard() {
  if (auto* kb = game().find<Obj_keyboard>(myKeyboard_input)) kb->destroy();
}

void Obj_Chat_textbox::put_away_keyboard() {
  // The flag is up only during this call, so the keyboard's closing event has to reach on_user(1)
  // before close_keyboard returns. With no keyboard open nothing happens and the draft stays as it
  // was.
  putting_away_ = true;
  close_keyboard();
  putting_away_ = false;
}

// The panel folds (the close, an expression): only the send key or button sends.
void Obj_Chat_textbox::on_destroy() { put_away_keyboard(); }

void Obj_Chat_textbox::on_draw() {
  draw_self();
  Draw& d = game().draw();
  d.set_font(game().fonts().find(font));
  d.set_halign(HAlign::left);
  d.set_valign(VAlign::middle);
  d.set_color(kBlack);
  d.text(x + 10, y, text + activeInputCharacter);
  d.set_color(kWhite);
}

void Obj_Chat_send::on_create() { set_sprite(*this, "Sprite_Chat_send"); }

void Obj_Chat_send::on_pressed() {
  Game& g = game();
  if (popup_over_chat(g)) return;
  if (auto* box = g.first<Obj_Chat_textbox>()) {
    // Closing the keyboard already leads to on_user(1), so the event is raised directly only when
    // no keyboard is open.
    if (g.exists(box->myKeyboard_input)) box->close_keyboard();
    else box->user_event(1);  // a draft typed before the panel was last closed
  }
  click(g);
}

void Obj_Chat_conversation::on_create() {
  set_sprite(*this, "Sprite_Chat_conversation");
  place_list();
}

void Obj_Chat_conversation::on_step() { place_list(); }

void Obj_Chat_conversation::place_list() {
  Game& g = game();
  auto* m = chat_messages(g);
  auto* s = m ? g.find<Obj_Scroll>(m->scroll) : nullptr;
  if (!s) return;
  // The sprite's origin is taken off to get from the box's position to its corner: x 360 with an
  // origin of 300 gives 360 - 300 + 3 = 63.
  const double left = x - g.sprites().xorigin(sprite_index) + kChatBoxInset;
  const double top = y - g.sprites().yorigin(sprite_index) + kChatBoxInset;
  // Must be compared before s->y is overwritten. While the panel slides only x changes, so the
  // lines are moved along without a new layout.
  const bool moved_vertically = s->y != top;
  s->x = left;
  s->y = top;
  // The slots are measured from the list's top: a vertical move lays the lines out again.
  if (moved_vertically) Scroll_refresh(*s);
  else Script_Scroll_callChildenMove(g, s->list);
}

void Obj_Chat_emoji::on_create() {
  set_sprite(*this, "Sprite_Chat_emoji");
  image_speed = 0;
  myUid = signed_in_uid(game());
  const int w = game().sprites().width(sprite_index);
  // Scales the picture to 90 room units whatever its size: a width of 180 gives 0.5. The fixed
  // 0.35 avoids dividing by a width of 0.
  image_xscale = image_yscale = w > 0 ? kExpressionButtonSize / w : 0.35;
}

void Obj_Chat_emoji::on_pressed() {
  Game& g = game();
  if (popup_over_chat(g)) return;
  click(g);
  fold(g);
  if (auto* m = chat_messages(g)) m->send_expression(ind);
}

void Obj_Chat_emoji::on_draw() { draw_self(); }

void Obj_Chat_emoji::focus_targets(std::vector<FocusTarget>& out) const {
  // The faces of the expression picture's frames 0 to 9, as the art draws them.
  static const char* const kFaces[10] = {"smile", "laugh", "wink", "sad", "angry", "surprised", "love", "cool", "tears", "star eyes"};
  // The base adds a target only when the piece can be reached. Without the size check, out.back()
  // could be another object's target, or out could be empty.
  const std::size_t before = out.size();
  Obj_Chat_components::focus_targets(out);
  if (out.size() > before && ind >= 0 && ind < 10) out.back().spoken = std::string("Expression: ") + kFaces[ind];
}

}  // namespace dd
