// The conversation, the reception of the own inbox and the delivery of sent messages.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>

#include "backend/backend.h"
#include "base/grapheme.h"
#include "match/screen/match_screen.h"
#include "online/chat/chat.h"
#include "online/layout/layout.h"
#include "online/match/online_match.h"
#include "store/profile.h"
#include "ui/time/time.h"
#include "online/match/match_context.h"

namespace dd {

namespace {

// Carries a match's chat in both directions. Readings arrive through the hooks and
// Script_Chat_recv at receive, which deletes what it has read and turns each fresh message into an
// avatar expression or a new line. A typed text passes the settings gate in send_text and becomes
// a line with an Obj_Chat_delivery, which retries on its own alarm and reports back to the line.
// Line and delivery know each other by instance id and look each other up at each use, so either
// may be gone first. Seats come from the game controller: until it has a first player nothing is
// received or sent.
constexpr double kLineHeight = kChatEntryHeight;
constexpr int kFps = 30;

// A missing profile, a missing key and a value that is not a number all give nullopt, so the age
// and chat gates decide what an unknown setting means. Fractions are cut off: 17.9 becomes 17.
std::optional<int> profile_number(Game& game, const char* key) {
  const auto map = load_profile(game);
  if (!map || !map->contains(key) || !(*map)[key].is_number()) return std::nullopt;
  return static_cast<int>((*map)[key].get<double>());
}

}  // namespace

// ---- a line ----

std::string Obj_Chat_conversation_text::shown_text() const {
  // The delivery state is part of the shown text, so a change of state also changes the key under
  // which draw_entry keeps its cut rows.
  std::string s = (me == 1 ? " Me: " : " ---: ") + text;
  if (delivery == ChatDelivery::sending) s += "  (sending)";
  else if (delivery == ChatDelivery::failed) s += "  (not delivered, tap to send again)";
  return s;
}

// The delivery state stays as it is, which is none for a new line, so a tap never tries to send a
// notice.
void Obj_Chat_conversation_text::make_notice(const std::string& notice) {
  text = notice;
  font = kChatNoticeFont;
  color = kChatNoticeColor;
}

namespace {

// Cluster ends are found going forward from the start, so the loop remembers where the last
// cluster begins and cuts there. An empty row stays empty.
void drop_last_cluster(std::string& row) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < row.size(); i = grapheme_end(row, i)) last = i;
  row.resize(last);
}

// The row ends with "…", cut back a character at a time until it fits.
void end_with_ellipsis(const Draw& d, std::string& row, double width) {
  static const std::string kEllipsis = "\u2026";
  while (!row.empty() && (row.back() == ' ' || d.text_width(row + kEllipsis) > width)) drop_last_cluster(row);
  row += kEllipsis;
}

}  // namespace

// Fills the last row cluster by cluster and measures the whole candidate row each time, so the
// font must be set on d before the call. An empty text gives one empty row.
std::vector<std::string> chat_rows(const Draw& d, std::string_view text, double width) {
  std::vector<std::string> rows(1);
  std::size_t row_start = 0, last_space = std::string_view::npos;  // byte offsets in text
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = grapheme_end(text, i);
    const std::string_view cluster = text.substr(i, end - i);
    const bool line_break = cluster == "\n" || cluster == "\r\n";
    std::string candidate = rows.back() + std::string(cluster);
    // The first cluster of a row is taken whatever its width; otherwise one wider than the row
    // would leave that row empty.
    if (!line_break && (rows.back().empty() || d.text_width(candidate) <= width)) {
      rows.back() = std::move(candidate);
      if (cluster == " ") last_space = i;
      i = end;
      continue;
    }
    if (rows.size() == 2) {
      end_with_ellipsis(d, rows.back(), width);
      return rows;
    }
    // The first row is full: it breaks after its last space (the word moves down whole), or
    // here when it has none.
    std::size_t next = line_break ? end : i;
    // Example: in "hello world" the "l" at byte 9 does not fit. The last space is at 5, so the
    // first row shrinks to "hello", next is 6, the new row starts as "wor" and the loop goes on
    // with the "l" at 9.
    if (!line_break && last_space != std::string_view::npos) {
      rows.back() = std::string(text.substr(row_start, last_space - row_start));
      next = last_space + 1;
    }
    // After a line break next lies beyond i, so the length is 0 and the new row starts empty; the
    // break itself is not shown.
    rows.emplace_back(text.substr(next, std::max(i, next) - next));
    row_start = next;
    last_space = std::string_view::npos;
    i = std::max(i, next);  // the cluster that did not fit is taken again on the new row
  }
  return rows;
}

void Obj_Chat_conversation_text::draw_entry() {
  Draw& d = game().draw();
  d.set_halign(HAlign::left);
  d.set_valign(VAlign::top);
  d.set_font(game().fonts().find(font));
  Color c = color;
  if (delivery == ChatDelivery::sending) c = Color::rgb(170, 176, 200);
  else if (delivery == ChatDelivery::failed) c = Color::rgb(255, 120, 120);
  d.set_color(c);
  const auto* list = game().find<Obj_Scroll>(owner);
  const double width = (list ? list->width : 600) - 2 * kChatTextMargin;
  const std::string shown = shown_text();
  // Cutting measures the text once per cluster, so the rows are kept until font, text or width
  // changes. The zero byte keeps the font name and the text apart in the key.
  if (rows_of_ != font + '\0' + shown || rows_width_ != width) {
    rows_of_ = font + '\0' + shown;
    rows_width_ = width;
    rows_ = chat_rows(d, shown, width);
  }
  const double row_height = d.text_height("Ag");
  for (std::size_t r = 0; r < rows_.size(); ++r) d.text(Xdraw + kChatTextMargin, Ydraw + 4 + r * row_height, rows_[r]);
  d.set_color(kWhite);
}

void Obj_Chat_conversation_text::on_step() {
  Obj_Scroll_holder::on_step();
  // A line that was not delivered is sent again by a tap on it (not by the end of a drag).
  if (delivery != ChatDelivery::failed || !game().input().pointer_released() || popup_over_chat(game())) return;
  const auto* list = game().find<Obj_Scroll>(owner);
  if (!list) return;
  const double px = game().mouse_x(), py = game().mouse_y();
  // The lower edge is excluded, so a point where two entries meet belongs to one of them: with y
  // at 100 the line takes 100 up to but not including 156.
  if (px < list->x || px > list->x + list->width || py < y || py >= y + kLineHeight) return;
  if (Scroll_isValidClick(*this) != 1) return;
  if (auto* messages = chat_messages(game())) messages->deliver(*this);
}

// ---- the conversation ----

void Obj_Chat_messages::on_create() {
  Game& g = game();
  myUid = signed_in_uid(g);
  context = online_match_choice(g).context.value_or("");
  // Inside the conversation box's border: lines are cut off there, not drawn across it.
  scroll = Scroll_create(g, -2000, 0, -300, 603 - 2 * kChatBoxInset, 213 - 2 * kChatBoxInset, {}, "V", kLineHeight, 0).id();
  keys_ = PushKeyMaker(static_cast<std::uint64_t>(g.irandom(1'000'000'000)) ^
                       static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// A uid that is not P1 counts as P2, without a check against the controller's P2. An empty P1
// means the seats are not known yet.
std::optional<std::string> Obj_Chat_messages::my_seat() const {
  const Obj_Droplane_controller* c = droplane_controller(game());
  if (!c || c->P1.empty()) return std::nullopt;
  return std::string(myUid == c->P1 ? layout::kSeatP1 : layout::kSeatP2);
}

std::string Obj_Chat_messages::opponent_uid() const {
  const Obj_Droplane_controller* c = droplane_controller(game());
  if (!c) return "";
  return myUid == c->P1 ? c->P2 : c->P1;
}

// The line is still empty when the list is refreshed; callers fill in its text through the
// returned reference. The scroll list must be given chat_list again after the insertion, or it
// would not show the new line.
Obj_Chat_conversation_text& Obj_Chat_messages::add_line(int me) {
  Game& g = game();
  auto* line = g.create<Obj_Chat_conversation_text>(0, 0, 0);
  line->me = me;
  chat_list.insert(chat_list.begin(), line->id());
  if (auto* s = g.find<Obj_Scroll>(scroll)) {
    s->list = chat_list;
    Scroll_refresh(*s);
  }
  return *line;
}

namespace {
// The receptions of one game, by match key.
struct ChatReceptions {
  std::map<std::string, ChatReception> by_match;
};
}  // namespace

// The first call for a match creates an empty reception; later calls return the same one, even
// from a new Obj_Chat_messages, as long as the context is equal.
ChatReception& Obj_Chat_messages::reception() { return game().registration<ChatReceptions>().by_match[context]; }

// Without a seat it returns before reading or deleting, so the messages wait in the inbox for a
// later reading. Deletion comes before the check for fresh messages, because a reading may hold
// keys to delete and nothing new to show.
void Obj_Chat_messages::receive(const nlohmann::json& chat) {
  const auto seat = my_seat();
  if (!seat) return;
  ChatReception::Reading reading = reception().read(chat, *seat);
  const std::string inbox = layout::match_chat_inbox(context, *seat);
  // Only what was read is deleted, each message by its key: a message pushed after this
  // reading stays for the next one.
  for (const std::string& key : reading.to_delete) Firebase_RealTime_Reference_delete(Firebase_ref_addChildren(inbox, key));
  if (reading.fresh.empty()) return;
  const bool adult = chat_can_read_texts(profile_number(game(), "age"));
  for (const InboxMessage& m : reading.fresh) {
    // Expressions go to the opponent's avatar and add neither a line nor an unread count; a text
    // hidden behind the notice does count.
    if (const auto number = Script_Chat_expression_containCode(m.text)) {
      Script_Chat_expression_toProfile(game(), *number, opponent_uid());
      continue;
    }
    ++chat_unread_count;
    Obj_Chat_conversation_text& line = add_line(0);
    if (adult) line.text = clean_chat_text(m.text);
    else line.make_notice(kChatDisabledNotice);
  }
}

Obj_Chat_conversation_text& Obj_Chat_messages::send_text(const std::string& message) {
  Obj_Chat_conversation_text& line = add_line(1);
  // A refused text still gets a line, which shows the notice instead of the message, and no
  // delivery is made.
  if (!chat_can_send_texts(profile_number(game(), "age"), profile_number(game(), "chat"))) {
    line.make_notice(kChatDisabledNotice);
    return line;
  }
  line.text = clean_chat_text(message);
  deliver(line);
  return line;
}

// The old delivery is destroyed first, so it cannot go on retrying or change the state of the line
// that a new one now carries. The reference of the new delivery is then kept on the line, which
// makes a later tap write to the same place.
void Obj_Chat_messages::deliver(Obj_Chat_conversation_text& line) {
  game().destroy(line.sender);
  line.delivery = ChatDelivery::sending;
  line.sender = push(line.text, line.id(), line.ref);
  if (auto* d = game().find<Obj_Chat_delivery>(line.sender)) line.ref = d->ref;
  // push gives kNoone when the seat or the inbox is unknown. No delivery would ever report back
  // then, so the line is marked failed here and can be tapped again.
  if (line.sender == kNoone) line.delivery = ChatDelivery::failed;
}

void Obj_Chat_messages::send_expression(int number) {
  const std::string code = expression_code(number);
  if (const auto seat = my_seat()) {
    const std::string other = *seat == layout::kSeatP1 ? std::string(layout::kSeatP2) : std::string(layout::kSeatP1);
    game().debug_log("Send to Chat: " + layout::match_chat_inbox(context, other));
  }
  // With no line attached, an expression that cannot be delivered is given up without a sign on
  // the screen; the player's own avatar shows it either way.
  push(code, kNoone);
  Script_Chat_expression_toProfile(game(), number, myUid);
}

InstanceId Obj_Chat_messages::push(const std::string& message, InstanceId line, const std::string& ref) {
  const auto seat = my_seat();
  if (!seat) return kNoone;
  const std::string other = *seat == layout::kSeatP1 ? std::string(layout::kSeatP2) : std::string(layout::kSeatP1);
  const std::string inbox = layout::match_chat_inbox(context, other);
  if (inbox.empty()) return kNoone;
  auto* d = game().create<Obj_Chat_delivery>(0, 0, 0);
  // A key is drawn only for a first attempt; a resend brings its old reference and overwrites the
  // same entry.
  d->ref = !ref.empty() ? ref : Firebase_ref_addChildren(inbox, keys_.next(static_cast<std::int64_t>(date_clock_now_ms())));
  d->message = message;
  d->line = line;
  d->send();
  return d->id();
}

// ---- delivery ----

// A message on its way is not dropped when the player leaves the screen.
void Obj_Chat_delivery::on_create() {
  persistent = true;
  on_reply(*this, "RealTime_String_set", [this](const Envelope& e) { take_write(e); });
}

void Obj_Chat_delivery::send() {
  request = Firebase_RealTime_String_set(ref, message);
  // One attempt per request: the pauses between attempts are this object's own.
  FirebaseREST_Listener_setErrorCountLimit(request, 1);
}

void Obj_Chat_delivery::on_alarm(int n) {
  if (n == 0) send();
}

void Obj_Chat_delivery::set_line(ChatDelivery state) {
  // The line may have gone with its screen while this persistent delivery lived on; the result is
  // then dropped. A settled line also forgets its sender, since the delivery is about to be
  // destroyed.
  if (auto* l = game().find<Obj_Chat_conversation_text>(line)) {
    l->delivery = state;
    if (state != ChatDelivery::sending) l->sender = kNoone;
  }
}

void Obj_Chat_delivery::take_write(const Envelope& e) {
  // Answers to other requests are ignored, and clearing the id makes sure that one answer is
  // counted once.
  if (e.id != request) return;
  request = kNoone;
  if (e.exists == 1) {
    set_line(ChatDelivery::delivered);
    destroy();
    return;
  }
  if (attempt < kChatRetries) {
    // attempt is raised before it is passed, so the first failure asks for pause number 1. The
    // second argument is 8 * 30 = 240 frames, or 8 seconds.
    alarm[0] = backoff_frames(++attempt, 8 * kFps);
    return;
  }
  log_line("NET: a chat message could not be delivered");
  set_line(ChatDelivery::failed);
  destroy();
}

// ---- scripts ----

Obj_Chat_messages* chat_messages(Game& game) { return game.first<Obj_Chat_messages>(); }

void create_chat(Game& game) {
  // Each object is checked by itself, so a repeated call makes no second conversation or panel.
  if (!game.exists<Obj_Chat_messages>()) game.create<Obj_Chat_messages>(0, 0, 0);
  if (!game.exists<Obj_Chat_controller>()) game.create<Obj_Chat_controller>(0, 0, -200);
}

void install_chat(Game& game) {
  OnlineMatchHooks& hooks = game.registration<OnlineMatchHooks>();
  hooks.on_created = [](Obj_Droplane_Online_Game_controller& c) { create_chat(c.game()); };
  hooks.on_chat = [](Obj_Droplane_Online_Game_controller& c, const nlohmann::json& chat) {
    Script_Chat_recv(c.game(), chat);
  };
}

// A reading that comes while no conversation exists is dropped without deleting anything from the
// inbox.
void Script_Chat_recv(Game& game, const nlohmann::json& chat) {
  if (auto* m = chat_messages(game)) m->receive(chat);
}

void Script_Chat_expression_toProfile(Game& game, long long number, const std::string& uid) {
  // The range is checked on the long long, before the cast to int below could change the number.
  // An empty uid is refused because it would match each avatar whose uid is empty.
  if (!is_shown_expression(number) || uid.empty()) return;
  game.for_each<Obj_Player>([&](Obj_Player& p) {
    if (p.uid != uid) return;
    p.chat_expression_on = 1;
    p.chat_expression_sprite = static_cast<int>(number);
    // The timer is an angle that runs from pi down to 0, so its sine fades the picture in and out
    // again. A new expression restarts it.
    p.chat_expression_timer = std::numbers::pi;
  });
}

bool Script_Chat_expression_draw(Obj_Player& player, double x, double y) {
  if (player.chat_expression_on != 1) return false;
  if (player.chat_expression_timer <= 0) {
    player.chat_expression_on = 0;
    return false;
  }
  Game& g = player.game();
  // The factor 1.5 with the cap at 1 holds the picture fully opaque while the sine is at least
  // 2/3. At pi - 0.1 the alpha is about 0.15, at pi / 2 it is 1.
  const double alpha = std::min(1.0, 1.5 * std::sin(player.chat_expression_timer));
  g.draw().sprite_ext(g.sprites().find("Sprite_Chat_emoji"), player.chat_expression_sprite, x, y, 0.7, 0.7, 0, kWhite,
                      std::max(0.0, alpha));
  // The fade advances per call, not by time: pi / 0.02 gives 158 drawn calls, and the next one
  // switches the expression off.
  player.chat_expression_timer -= 0.02;
  return true;
}

}  // namespace dd
