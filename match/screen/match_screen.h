#pragma once
// The game screen of a match: the controller that holds the match and runs every move through
// one path, the hand-over object that carries a record into the room, the player avatars, and
// the board view (settled pieces, winning mark, column zones, press zone with the drag hint,
// the falling piece). Room_Game plays matches on this device.
//
// Index
//   hooks                    what the CPU and the online screen plug in
//   Obj_intent               hand-over of a record across a room change (3 frames)
//   Obj_Droplane_controller  match state and the scripts Scr_Droplane_*
//   avatars                  Obj_Player, _you, _guess, _cpu
//   board view               pieces, winning mark, zones, press zone, fall animation
//   leaving                  "Leave match?" before a match in progress is left for the menu
//   register_match_screen    Room_Game

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "match/core/board_geometry.h"
#include "match/core/match_core.h"
#include "match/screen/device_user.h"
#include "match/screen/rooms.h"
#include "runtime/game.h"
#include "store/access.h"
#include "ui/popup/popup.h"
#include "ui/popup/share_button.h"

namespace dd {

// Pictures, sounds and fonts of the game screen (made by the art code).
inline constexpr const char* kSpriteBoard = "Sprite_Droplane_board";
inline constexpr const char* kSpritePieceP1 = "Sprite_Droplane_piece_P1";
inline constexpr const char* kSpritePieceP2 = "Sprite_Droplane_piece_P2";
inline constexpr const char* kSpriteWin = "Sprite_Droplane_Win";
inline constexpr const char* kSpriteHint = "Sprite_Droplane_hint";
inline constexpr const char* kSpritePixel = "Sprite_pixel";  ///< 1 x 1 white, origin top-left
inline constexpr const char* kSpritePlayerFrame = "Sprite_Player_frame";
inline constexpr const char* kSpriteGuest = "Sprite_profile_guess";
inline constexpr const char* kSoundDrop = "Sound_drop";
inline constexpr const char* kSoundLand = "Sound_land";
inline constexpr const char* kFontPlayerName = "Font_player_name";

/// How a match on this device ended, from the device user's side.
enum class MatchResult { win, loss, draw };

class Obj_Droplane_controller;
class Obj_Player;
class Obj_Player_cpu;

/// What other modules plug into the game screen, registered per game
/// (game.registration<MatchScreenHooks>()), so two games in one process never share them.
struct MatchScreenHooks {
  /// Makes the avatar of an online opponent in Room_Game_online (set by the online screen).
  std::function<Obj_Player*(Game&, double x, double y)> online_avatar;
  /// Runs when a CPU avatar is created (the CPU's thinking attaches itself here).
  std::function<void(Obj_Player_cpu&)> cpu_created;
  /// Opens the CPU match's result popup.
  std::function<void(Game&, MatchResult)> cpu_result_popup;
  /// Places what the shell adds to every game screen (the home button), when its room starts.
  std::function<void(Game&)> place_shell_objects;
  /// Places the analysis buttons (hint, review) on every game screen, when its room starts.
  std::function<void(Game&)> place_analysis_objects;
};

/// The status line while the database has not answered for a while (and no move is pending).
inline constexpr const char* kConnectionLostText = "Connection lost";

/// Implemented by the online match controller: every move made on this device is handed to
/// it, while its write is pending the status line reads "Updating", and while the database
/// does not answer it reads kConnectionLostText.
struct OnlineMoveSink {
  virtual ~OnlineMoveSink() = default;
  /// Writes the move record to the database.
  virtual void send_move(const std::string& record) = 0;
  /// True while the last move's write is pending.
  virtual bool move_write_pending() const = 0;
  /// True while the database has not answered this screen for a while.
  virtual bool connection_lost() const { return false; }
};

/// The colour a screen reader names for a player's pieces (1 "Red", 2 "Yellow").
std::string piece_colour_name(int piece);
/// "Yellow, column 4, row 3" for a piece landed at column and row (both from 0).
std::string spoken_move(int piece, int column, int row);
/// "Ana plays Red, Guess plays Yellow"; a side whose name is not known yet is left out.
std::string spoken_sides(const std::string& first_name, const std::string& second_name);
/// "Red's turn".
std::string spoken_turn(int piece);
/// "Red wins" for a four of the winner's pieces, "Draw" for a full board without one.
std::string spoken_result(const WinResult& win, int winner_piece);

/// Hand-over object: carries one record into the game room; removes itself 3 frames after
/// its creation.
class Obj_intent : public Instance {
 public:
  std::string json;  ///< the match record of the match to be played

  void on_create() override;
  void on_alarm(int n) override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_intent"; }
};

/// The game controller: one per game room.
class Obj_Droplane_controller : public Instance {
 public:
  double board_x = 0, board_y = 1000;  ///< centre of the board, room units
  double board_w = 720, board_h = 700;  ///< size of the board
  std::string myUid;                    ///< the device user's identifier
  std::string game_json;                ///< the last record received
  std::optional<MatchRecord> record;    ///< game_json as read (once) when it was received
  int finished = 0;                     ///< 1 once won or drawn
  std::string P1, P2;
  std::string playerTurn;     ///< the player to move; during a drop, the mover
  std::string playerStarter;  ///< who started this match
  Board Droplane_Matriz;      ///< the position shown, without the falling piece
  WinResult draw_win;         ///< the four to mark, or [0]
  InstanceId press_zone = kNoone;
  std::string moves_seen;               ///< columns '1'..'7' of the stones seen landing since the board was empty
  std::string moves_seen_first_player;  ///< who played the first of them
  AccessSettings look;        ///< piece marks, contrast and motion, read at creation and each rebuild
  int key_column = 3;         ///< the column the keyboard cursor stands over
  bool key_cursor_shown = false;  ///< shown from the first match key on

  void on_create() override;
  void on_step() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Droplane_controller"; }

  // ---- the move path ----
  /// The only way to make a move; refused when finished, during a drop or on a full column.
  void Scr_Droplane_move(int column);
  /// Applies a record (own moves, restarts, records from the database). A malformed record is
  /// refused with one debug line and changes nothing. Returns false when refused.
  bool Scr_Droplane_recv(const std::string& text);
  /// Applies a record already read from `text`; every step below takes it as it is.
  void Scr_Droplane_recv(MatchRecord read, std::string text);
  /// Reads identifiers and board and rebuilds the board display; refuses a malformed record.
  bool Scr_Droplane_toGame(const std::string& text);
  void Scr_Droplane_toGame(const MatchRecord& read);
  /// Creates the avatars when there are none; updates online scores.
  void Scr_Droplane_profiles(const MatchRecord& read);
  /// Starts the fall animation of "lastMove" (none for the no-move marker).
  void Scr_Droplane_lastMove(const MatchRecord& read);
  /// Called when a drop has landed: applies the move and decides the result.
  void Scr_Droplane_recv_afterAnimation();
  /// Hands the move record to the online match controller, if one exists.
  void Scr_Droplane_toOnline(const std::string& record);
  /// The record of the current state (board without any falling piece).
  nlohmann::json Script_Droplane_toJSON() const;
  /// P2 if playerTurn is P1, else P1.
  std::string Script_nextPlayerTurn() const;
  /// Rebuilds the settled pieces and the winning mark.
  void Script_Droplane_board_update();
  /// Creates (once) and places the press zone and the seven column zones.
  void Script_Droplane_calibrate(double X, double Y, double W, double H);
  /// The status line: "Your Turn", "Waiting Move", "Updating" or kConnectionLostText.
  std::string status_text() const;
  /// The picture of a player's (1 or 2) piece as the settings show it.
  SpriteId piece_sprite(int player) const;
  /// Keys of this frame: 1..7 drop in that column; Left / Right move the cursor; Enter, Space or
  /// Down drop under it. A key move is taken exactly as a release over that column's zone.
  void take_keys();
  /// The keyboard cursor over the board (once shown).
  void draw_key_cursor();
};

/// The controller of the current game's room, or nullptr.
Obj_Droplane_controller* droplane_controller(Game& game);
/// A friend-match record for the device user, starter drawn with the game's generator.
nlohmann::json Scr_Droplane_init_guess(Game& game);
/// A CPU-match record at the global level "dif".
nlohmann::json Scr_Droplane_init_cpu(Game& game);

// ---- avatars ----

/// The avatar base: name above, photo inside the frame, the piece icon of its side below.
class Obj_Player : public Instance {
 public:
  FontId font = kNoFont;
  std::string name;
  std::string uid;
  SpriteId spr_profile = kNoSprite;
  double piece_y_offset = 120;
  std::string myUid;
  // An expression sent in the chat, shown over the photo while the timer (a fade phase that
  // starts at pi) stays above 0; the online tile draws it.
  int chat_expression_on = 0;
  int chat_expression_sprite = 0;  ///< frame of the expression picture
  double chat_expression_timer = 0;

  void on_create() override;
  void on_user(int n) override;
  void on_draw() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Player"; }
  /// Opens the result popup of this opponent kind (the device user's own avatar opens none).
  virtual void open_result_popup(MatchResult result) {}
  /// An online avatar whose player is named by a record's "P1"/"P2" takes a larger
  /// "P1_wins"/"P2_wins"; true when its score changed. Local avatars keep no online score.
  virtual bool offer_online_wins(double wins) { return false; }
  /// Reloads the player's profile (online avatars, after a score change).
  virtual void reload_player_profile() {}

 protected:
  void draw_name();
  void draw_photo_and_frame();
  void draw_piece_icon(double y_offset);
  void draw_score(int wins);
};

/// The device user.
class Obj_Player_you : public Obj_Player {
 public:
  int wins = 0;
  int draw_score = 0;
  void on_create() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Player_you"; }
};

/// The friend on the same device.
class Obj_Player_guess : public Obj_Player {
 public:
  int wins = 0;
  void on_create() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Player_guess"; }
  void open_result_popup(MatchResult result) override;
};

/// The CPU opponent's avatar; its thinking and its result popups are plugged in by the CPU.
class Obj_Player_cpu : public Obj_Player {
 public:
  Color back_color = kWhite;
  SpriteId level_sprite = kNoSprite;

  void on_create() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Player_cpu"; }
  void open_result_popup(MatchResult result) override;
};

// ---- board view ----

/// One settled piece.
class Obj_Droplane_piece : public Instance {
 public:
  std::string object_name() const override { return "Obj_Droplane_piece"; }
};

/// The winning mark from the first to the fourth cell of a four.
class Obj_Droplane_Win : public Instance {
 public:
  void on_draw() override;
  std::string object_name() const override { return "Obj_Droplane_Win"; }
};

/// A column zone; releasing the pointer over it is the move input.
class Obj_Droplane_Row : public Instance {
 public:
  int ind = -1;  ///< column 0..6
  std::string myUid;
  void on_create() override;
  void on_released() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Droplane_Row"; }
};

/// The zone over the whole board that tracks a held pointer and shows the drag hint.
class Obj_Droplane_pressZone : public Instance {
 public:
  double Ypiece = -100;  ///< where a fall animation starts
  int pressed = 0;
  std::optional<double> prev_row;  ///< the column boundary last under the pointer
  InstanceId owner = kNoone;
  int particles = -1;       ///< particle system (depth -200)
  int particle_type = -1;   ///< the hint particle
  void on_create() override;
  void on_pressed() override;
  void on_draw() override;
  void on_room_end() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Droplane_pressZone"; }
  /// Left, top, width and height in room units.
  ZoneRect rect() const;
};

/// One falling piece: grows and flies along a curve from the bottom of the view into its
/// column; 35 frames; applies the move when it is destroyed.
class Obj_Droplane_animation_fall : public Instance {
 public:
  double t = 0.3;  ///< progress
  double X = 0;    ///< the column's x
  double Y = 0;    ///< landing y
  bool still = false;  ///< reduced motion: lands on its first step, without the fall
  void on_create() override;
  void on_step() override;
  void on_destroy() override;
  std::string object_name() const override { return "Obj_Droplane_animation_fall"; }
};

// ---- results of a friend match on the device ----

/// Base of the friend-match result popups: small panel; its button starts the next match
/// in the same room with the other player starting; its share button shares the finished board.
class Obj_Popup_guess_result : public Obj_Popup_ok {
 public:
  std::string message;  ///< drawn in Font_texts_50 over the framework's drawing
  PopupShareButton share;
  void on_create() override;
  void on_user(int n) override;
  void on_end_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_guess_result"; }
  std::string spoken() const override { return message; }
};

/// The device user won: "<name> Win!"; the user's avatar counts the win.
class Obj_Popup_winner_vsGuess : public Obj_Popup_guess_result {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Popup_winner_vsGuess"; }
};

/// The friend won: "Guess Wins!"; the friend's avatar counts the win.
class Obj_Popup_losser_vsGuess : public Obj_Popup_guess_result {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Popup_losser_vsGuess"; }
};

/// A draw: counts for nobody.
class Obj_Popup_draw_vsGuess : public Obj_Popup_guess_result {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Popup_draw_vsGuess"; }
};

// ---- leaving ----

/// The question asked before a match in progress is left: "Leave match?"; yes (option 0) goes
/// to the menu, no (option 1) or Escape / the back button closes it and play goes on.
class LeaveMatchQuestion : public Obj_Popup_ask {
 public:
  void on_create() override;
  void on_step() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "LeaveMatchQuestion"; }
};

/// True while this room's match has begun and is not over (a piece on the board or falling).
bool match_in_progress(Game& game);
/// Goes to the menu: at once when no match is in progress, otherwise after the question (one
/// at a time; nothing happens while another popup is open).
void leave_for_menu(Game& game);

/// Adds a room of the board's size and colour whose set-up makes the view controller and then
/// calls make_controller (Room_Game, Room_Game_online).
void add_board_room(Game& game, const std::string& name, const std::string& title,
                    const std::function<void(Game&)>& make_controller);
/// Registers Room_Game (a friend match when entered without a hand-over record); the
/// screen's pictures come from register_match_art.
void register_match_screen(Game& game);

}  // namespace dd
