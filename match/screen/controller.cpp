// The game controller, the hand-over object and the move path.
#include "art/match/match_art.h"
#include "match/screen/match_screen.h"
#include "store/profile.h"
#include "ui/popup/popup.h"
#include "ui/view_scaling.h"
#include "match/screen/match_choice.h"

namespace dd {
namespace {

// The returned function keeps a reference to the game, so it must not outlive it; the callers here
// use it up within one call.
RandomReal game_random(Game& game) {
  return [&game](double n) { return game.random(n); };
}

// The avatars a room creates for a record's identifiers (created once per room).
Obj_Player* create_avatar(Obj_Droplane_controller& c, const std::string& identifier, double x, double y) {
  Game& g = c.game();
  // In the online room the identifier is not looked at: the registered hook makes the avatar for
  // either slot, and without a hook there is none. The caller sets uid afterwards.
  if (g.room() == "Room_Game_online") {
    const auto& make = g.registration<MatchScreenHooks>().online_avatar;
    return make ? make(g, x, y) : nullptr;
  }
  if (identifier == c.myUid) return g.create<Obj_Player_you>(x, y, 0);
  if (identifier == "Guess") return g.create<Obj_Player_guess>(x, y, 0);
  if (is_cpu_identifier(identifier)) return g.create<Obj_Player_cpu>(x, y, 0);
  return nullptr;
}

// Records come from other devices: a malformed one is refused with one debug line.
std::optional<MatchRecord> checked_record(Game& game, const std::string& record) {
  std::string reason;
  auto checked = read_record_text(record, &reason);
  if (!checked) game.debug_log("recv: refused record (" + reason + ")");
  return checked;
}

void turn_handlers(Game& game) {
  game.for_each<Obj_Player>([](Obj_Player& p) { p.user_event(0); });
}

}  // namespace

// ---- hand-over ----

void Obj_intent::on_create() {
  // Persistent so that it lasts into the next room, where the controller's on_create reads it; the
  // alarm then removes it, so a later controller does not pick up an old match.
  persistent = true;
  alarm[0] = 3;
}

void Obj_intent::on_alarm(int n) {
  if (n == 0) destroy();
}

// ---- controller ----

nlohmann::json Scr_Droplane_init_guess(Game& game) {
  return dd::Scr_Droplane_init_guess(device_user_uid(game), game_random(game));
}

nlohmann::json Scr_Droplane_init_cpu(Game& game) {
  // Without a chosen level this is 1. A 0, as the controller stores on direct entry, also ends as
  // level 1, because cpu_identifier clamps to 1..4.
  const int level = match_choice(game).dif.value_or(1);
  return dd::Scr_Droplane_init_cpu(device_user_uid(game), level, game_random(game));
}

Obj_Droplane_controller* droplane_controller(Game& game) { return game.first<Obj_Droplane_controller>(); }

void Obj_Droplane_controller::on_create() {
  Game& g = game();
  depth = 0;
  board_x = g.room_width() / 2.0;
  board_y = 1000;
  board_w = g.room_width();
  board_h = 700;
  myUid = device_user_uid(g);
  look = access_settings(g);
  g.set_room_background(Color::hex(look.high_contrast ? contrast::kBack : palette::kNight));
  finished = 0;
  P1.clear();
  P2.clear();
  playerTurn.clear();
  playerStarter.clear();
  Droplane_Matriz = Script_Droplane_clear();
  draw_win = WinResult{};
  if (Obj_intent* intent = g.first<Obj_intent>()) {
    game_json = intent->json;
    // A launcher that has already parsed the record passes it along, which spares a second parse.
    // Otherwise the text takes the checked path below, where a refused record leaves the fields as
    // cleared above.
    if (intent->record) {
      Scr_Droplane_recv(*intent->record, game_json);
      turn_handlers(g);
      return;
    }
  } else {
    // Entered directly (no launcher): a friend match on this device.
    MatchChoice& choice = match_choice(g);
    if (!choice.vsIA) choice.vsIA = 0;
    if (!choice.dif) choice.dif = 0;
    game_json = dd::Scr_Droplane_init_guess(g).dump();
  }
  Scr_Droplane_recv(game_json);
  turn_handlers(g);
}

bool Obj_Droplane_controller::Scr_Droplane_recv(const std::string& text) {
  auto read = checked_record(game(), text);
  if (!read) return false;
  Scr_Droplane_recv(std::move(*read), text);
  return true;
}

// The order matters. Avatars come first, since the announcement below reads their names; toGame
// then sets P1, P2 and the board before the last move; calibrate places the press zone whose
// Ypiece starts the fall; only then can lastMove compute the landing row from the board. draw_win
// is cleared before toGame so that its redraw shows no old mark.
void Obj_Droplane_controller::Scr_Droplane_recv(MatchRecord read, std::string text) {
  finished = 0;
  draw_win = WinResult{};
  game().debug_log("recv: " + text);
  game_json = std::move(text);
  record = std::move(read);
  Scr_Droplane_profiles(*record);
  Scr_Droplane_toGame(*record);
  Script_Droplane_calibrate(board_x, board_y, board_w, board_h);
  Scr_Droplane_lastMove(*record);
  // A new match or a restart: nothing falls, so who plays which colour and who begins are said now.
  if (!record->last_move || record->last_move->row == kNoMove) {
    std::string names[2];
    game().for_each<Obj_Player>([&](Obj_Player& p) {
      if (p.uid == P1) names[0] = p.name;
      else if (p.uid == P2) names[1] = p.name;
    });
    game().announce(spoken_sides(names[0], names[1]));
    game().announce(spoken_turn(piece_value_of(P1, playerTurn)));
  }
}

bool Obj_Droplane_controller::Scr_Droplane_toGame(const std::string& text) {
  const auto read = checked_record(game(), text);
  if (!read) return false;
  Scr_Droplane_toGame(*read);
  return true;
}

void Obj_Droplane_controller::Scr_Droplane_toGame(const MatchRecord& read) {
  P1 = read.p1;
  P2 = read.p2.value_or("");
  playerTurn = read.player_turn;
  playerStarter = read.player_starter;
  Droplane_Matriz = read.has_board ? read.board : Script_Droplane_clear();
  // An empty board means a new match or a restart, so the move list starts over; on any other
  // board it goes on growing.
  if (Droplane_Matriz.occupied() == 0) moves_seen.clear();
  Script_Droplane_board_update();
}

void Obj_Droplane_controller::Scr_Droplane_profiles(const MatchRecord& read) {
  Game& g = game();
  if (!g.exists<Obj_Player>()) {
    const std::optional<std::string> slots[2] = {read.p1, read.p2};
    for (int slot = 0; slot < 2; ++slot) {
      if (!slots[slot]) continue;
      const double x = slot == 0 ? 170 : g.room_width() - 170;
      if (Obj_Player* p = create_avatar(*this, *slots[slot], x, 300)) p->uid = *slots[slot];
    }
  }
  bool changed = false;
  const std::pair<std::optional<double>, std::optional<std::string>> scores[2] = {{read.p1_wins, read.p1},
                                                                                 {read.p2_wins, read.p2}};
  for (const auto& score : scores) {
    // Plain references, not structured bindings: the browser build's compiler cannot capture those.
    const auto& wins = score.first;
    const auto& who = score.second;
    if (!wins || !who) continue;
    g.for_each<Obj_Player>([&](Obj_Player& p) {
      if (p.uid == *who && p.offer_online_wins(*wins)) changed = true;
    });
  }
  // Reloading waits until both scores have been offered, so one record causes at most one reload
  // per avatar.
  if (changed) g.for_each<Obj_Player>([](Obj_Player& p) { p.reload_player_profile(); });
}

// Starts the fall without changing the board. The record's playerTurn already names the player
// after the move, so it is turned back to the mover while the piece is in the air. If P1 drops,
// the record says P2, this sets P1, and Scr_Droplane_recv_afterAnimation sets P2 again.
void Obj_Droplane_controller::Scr_Droplane_lastMove(const MatchRecord& read) {
  if (!read.last_move || read.last_move->row == kNoMove) return;
  const int column = read.last_move->row;
  Game& g = game();
  const auto* zone = g.find<Obj_Droplane_pressZone>(press_zone);
  const double start_y = zone ? zone->Ypiece : press_zone_ypiece(board_x, board_y, board_w, board_h);
  auto* fall = g.create<Obj_Droplane_animation_fall>(Script_Droplane_getRowX(column, board_x, board_w), start_y, 2);
  fall->Y = drop_landing_y(Droplane_Matriz, column, board_y, board_h);
  fall->sprite_index = piece_sprite(read.last_move->player == P1 ? 1 : 2);
  playerTurn = Script_nextPlayerTurn();
}

// Plays a local move through the same path as a received record. The document carries the board
// before the move, the next player's turn and the move as lastMove, so each receiver animates and
// applies it itself. Finished games, a running fall and full columns are refused before playerTurn
// changes.
void Obj_Droplane_controller::Scr_Droplane_move(int column) {
  if (finished == 1) return;
  if (game().exists<Obj_Droplane_animation_fall>()) return;
  if (!Script_Droplane_canAddPiece(Droplane_Matriz, column)) return;
  const std::string mover = playerTurn;
  playerTurn = Script_nextPlayerTurn();
  const nlohmann::json doc = Scr_Droplane_inject_lastMove(Script_Droplane_toJSON(), column, mover);
  std::string text = doc.dump();
  std::string reason;
  auto read = read_record(doc, &reason);
  if (!read) {
    game().debug_log("recv: refused record (" + reason + ")");
    return;
  }
  Scr_Droplane_recv(std::move(*read), std::move(text));
  Scr_Droplane_toOnline(doc);
}

void Obj_Droplane_controller::Scr_Droplane_recv_afterAnimation() {
  Game& g = game();
  const std::optional<MatchRecord>& r = record;
  if (!r || !r->last_move || r->last_move->row == kNoMove) return;
  const int piece = piece_value_of(P1, r->last_move->player);
  // Read before the piece is added, for the spoken line: with two pieces in the column this is 2,
  // and afterwards it would be one higher.
  const int landed_row = Script_Droplane_RowDeep(Droplane_Matriz, r->last_move->row);
  const auto next = Script_Droplane_AddPiece(Droplane_Matriz, r->last_move->row, piece);
  if (!next) {
    g.debug_log("recv: the move's column is full; the move is not applied");
    return;
  }
  Droplane_Matriz = *next;
  if (moves_seen.empty()) moves_seen_first_player = r->last_move->player;
  // Columns are kept as digits from 1: column 0 adds '1' and column 6 adds '7'.
  moves_seen += static_cast<char>('1' + r->last_move->row);
  draw_win = Script_Droplane_CheckWin(Droplane_Matriz);
  // Still the player who dropped the piece, because Scr_Droplane_lastMove turned it back. The
  // result is seen from this device's user, so a four by "Guess" in a friend match counts as a
  // loss.
  const std::string last_mover = playerTurn;
  playerTurn = Script_nextPlayerTurn();
  std::optional<MatchResult> result;
  // The four is tested before the full board, so a last piece that fills the board and completes a
  // four is a win or loss, not a draw.
  if (draw_win.found) {
    finished = 1;
    result = last_mover == myUid ? MatchResult::win : MatchResult::loss;
  } else if (Script_Droplane_FullGame(Droplane_Matriz)) {
    finished = 1;
    result = MatchResult::draw;
  }
  // One line for the screen reader: the move, then the result or whose turn follows.
  const std::string after = result ? spoken_result(draw_win, piece) : spoken_turn(piece_value_of(P1, playerTurn));
  g.announce(spoken_move(piece, r->last_move->row, landed_row) + ". " + after + ".");
  if (result) g.for_each<Obj_Player>([&](Obj_Player& p) { p.open_result_popup(*result); });
  turn_handlers(g);
  // Comes after draw_win is set, so the landed piece and the winning mark appear in the same
  // redraw.
  Script_Droplane_board_update();
}

// Offers the record to every instance that implements OnlineMoveSink; when there is none, as in a
// match without one, nothing is sent.
void Obj_Droplane_controller::Scr_Droplane_toOnline(const nlohmann::json& record) {
  for (Instance* inst : game().all<Instance>())
    if (auto* sink = dynamic_cast<OnlineMoveSink*>(inst)) sink->send_move(record);
}

nlohmann::json Obj_Droplane_controller::Script_Droplane_toJSON() const {
  return dd::Script_Droplane_toJSON(P1, P2, playerTurn, playerStarter, Droplane_Matriz);
}

SpriteId Obj_Droplane_controller::piece_sprite(int player) const {
  return game().sprites().find(piece_sprite_name(player, look.piece_marks, look.high_contrast));
}

// Any value other than P1 gives P1, so calling it twice on a valid turn returns to the same
// player.
std::string Obj_Droplane_controller::Script_nextPlayerTurn() const { return playerTurn == P1 ? P2 : P1; }

// A pending write on any sink wins over a lost connection on another, and both win over the turn
// text. In a friend match the turn of "Guess" reads "Waiting Move".
std::string Obj_Droplane_controller::status_text() const {
  // A pending move says "Updating" even without a connection: it is sent again until it lands.
  bool lost = false;
  for (Instance* inst : game().all<Instance>()) {
    auto* sink = dynamic_cast<OnlineMoveSink*>(inst);
    if (!sink) continue;
    if (sink->move_write_pending()) return "Updating";
    lost = lost || sink->connection_lost();
  }
  if (lost) return kConnectionLostText;
  return playerTurn == myUid ? "Your Turn" : "Waiting Move";
}

void Obj_Droplane_controller::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  // Stretched over the same rectangle that places the pieces, so the holes in the picture and the
  // piece centres scale together.
  d.sprite_stretched(g.sprites().find(board_sprite_name(look.high_contrast)), 0, board_x - board_w / 2, board_y - board_h / 2, board_w, board_h);
  d.set_font(g.fonts().find(kFontTexts30));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(kWhite);
  d.set_alpha(1);
  d.text(Fitframe_getX(), 550, status_text());
  draw_key_cursor();
}

}  // namespace dd
