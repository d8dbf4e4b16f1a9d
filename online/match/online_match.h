#pragma once
// The online match screen Room_Game_online: it shows the match named by the current match
// context (online_match_choice(game).context), follows it by polling its lastUpdate every 3 s, keeps both
// players' heartbeats (every 3 s, read with the chat every 4 s; through an outage the own one
// backs off to one attempt every 30 s), writes the player's own moves and restarts, and reports
// wins to the server.
//
// Writes are conditional: a move or restart is written only over the record it was made from
// (the database's ETag, sent back as if-match). A write that cannot reach the database stays
// pending ("Updating") and is sent again, unchanged, after 1, 2, 4 ... up to 30 s, also after
// the player has left the screen; entering the screen again shows the stored match with the
// pending move on top. When the database holds another record than the one the move was made
// from, the move is dropped (one debug line) and the stored record is taken in.
//
// Index
//   hooks                                what the chat and the notices plug in, per game
//   Obj_online_matchWrite                one conditional write of match, retried until it lands
//   Obj_online_resultReport              one win report, resent until the server answers
//   Obj_Droplane_Online_Game_controller  load, follow, heartbeats, interaction
//   Obj_Player_online                    player tile with profile, photo, presence bar
//   popups                               nudge, the three results
//   scripts                              cloud calls, presence bar
//   register_online_match_screen

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/backoff.h"
#include "backend/conditional.h"
#include "match/screen/match_screen.h"
#include "runtime/game.h"
#include "runtime/net/http.h"
#include "ui/popup/popup.h"
#include "ui/popup/share_button.h"

namespace dd {

inline constexpr const char* kRoomGameOnlineName = "Room_Game_online";
/// Polling periods of the screen, in frames.
inline constexpr int kLastUpdatePollFrames = 90;   // 3 s
inline constexpr int kInteractionPollFrames = 120; // 4 s
inline constexpr int kHeartbeatFrames = 90;        // 3 s
/// Longest wait between two attempts of a write that failed: 30 s.
inline constexpr int kMaxRetryFrames = 30 * 30;
/// Without an answer of the database for this long the status line says the connection is lost.
inline constexpr int kConnectionLostFrames = 5 * 30;
/// What the player is told when the match on screen has been deleted; the menu follows.
inline constexpr const char* kMatchGoneText = "This match no longer exists";
/// A heartbeat this far behind the freshest one shows no presence bar (ms).
inline constexpr double kPresenceLimitMs = 15000;
/// A tile that has not read any heartbeat yet.
inline constexpr double kNoHeartbeat = 99999999;

class Obj_Droplane_Online_Game_controller;
class Obj_Player_online;

// ---- hooks ----

/// What other parts plug into the online screen of one game (the chat, the notices, the
/// statistics popup), registered per game (game.registration<OnlineMatchHooks>()), so two games
/// in one process never share them. Each hook may be empty.
struct OnlineMatchHooks {
  /// The controller was created (the chat panel is made here).
  std::function<void(Obj_Droplane_Online_Game_controller&)> on_created;
  /// A read of interaction found the member "chat" (its JSON value).
  std::function<void(Obj_Droplane_Online_Game_controller&, const nlohmann::json& chat)> on_chat;
  /// A record of the match has been taken in (first load, a move, a restart).
  std::function<void(Obj_Droplane_Online_Game_controller&, const nlohmann::json& node)> on_record;
  /// Opens the statistics popup of a tile's player (the profile side plugs it in).
  std::function<void(Game&, const Obj_Player_online&)> open_statistics;
};

// ---- writes of match ----

/// How a conditional write ended.
enum class WriteOutcome { landed, stale };

/// One write of Matchmaking/Games/{context}/match through the backend client: first reads the
/// stored record with its ETag; when that is the record the write was made from, puts the new
/// one with if-match. Persistent: it keeps trying after the screen has been left. Failed
/// attempts (no answer, a server error, a token still expired after the refresh) are retried
/// with the same record after 1, 2, 4 ... 30 s.
class Obj_online_matchWrite : public Instance {
 public:
  std::string context;        ///< the match key
  nlohmann::json base;        ///< the stored "match" the write was made from (null: none)
  nlohmann::json record;      ///< the "match" to write (lastUpdate as the server placeholder)
  std::string winner, loser;  ///< set when the record wins: reported once it has landed
  std::string etag;           ///< the stored record's ETag, once read
  int attempts_failed = 0;
  InstanceId request = kNoone;  ///< the backend request of the step under way
  bool putting = false;       ///< false: reading the ETag; true: writing

  void on_create() override;
  void on_alarm(int n) override;
  void on_destroy() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_online_matchWrite"; }

  /// Starts a write (sent in the next frame) and returns it.
  static Obj_online_matchWrite* start(Game& game, const std::string& context, const nlohmann::json& base,
                                      const nlohmann::json& record);
  /// True when the stored "match" holds `record` (every member but lastUpdate equal).
  static bool holds_record(const nlohmann::json& stored, const nlohmann::json& record);

 private:
  void send();
  void take_reply(const ConditionalReply& reply);
  void retry_later();
  void finish(WriteOutcome outcome, const nlohmann::json& stored);
};

/// The pending write of a match on this game, or nullptr.
Obj_online_matchWrite* pending_match_write(Game& game, const std::string& context);

/// One report of a win to matchResultsUpdate; persistent; sent again after 1, 2, 4 ... 30 s
/// while the server does not answer (no answer, a server error, an expired token).
class Obj_online_resultReport : public Instance {
 public:
  std::string context_ref, winner, loser;
  HttpHandle request = -1;
  int attempts_failed = 0;
  int answered_status = 0;  ///< the HTTP status of the answer, once there is one

  void on_create() override;
  void on_alarm(int n) override;
  void on_http(const HttpResult& result) override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_online_resultReport"; }
};

/// Frames before attempt n + 1 after n failed attempts: 1, 2, 4 ... 30 s.
int retry_delay_frames(int failed_attempts);

// ---- the controller ----

class Obj_Droplane_Online_Game_controller : public Instance, public OnlineMoveSink {
 public:
  std::string myUid;
  std::string context;
  std::string ref_room, ref_match, ref_lastUpdate, ref_interaction;
  InstanceId request_room_once = kNoone;
  InstanceId lastUpdate_request = kNoone;
  InstanceId request_interaction = kNoone;
  std::optional<double> lastUpdate;
  InstanceId request_move = kNoone;  ///< the pending write of the own move or restart
  int chat_unread_count = 0;
  nlohmann::json chat_list = nlohmann::json::array();  ///< conversation lines, newest first
  nlohmann::json taken_match;  ///< the stored "match" last taken in (what the next write is made from)
  bool take_next_read = false; ///< the next read is applied even when its last move is the player's own
  int loaded = 0;              ///< 1 once the match is on screen
  int read_failures = 0;       ///< reads of the match node in a row that found no connection
  long long answered_frame = 0;  ///< the frame of the database's last answer to this screen
  /// The player's heartbeat: every 3 s, backing off up to 30 s while it cannot be written.
  RepeatingWrite heartbeat_write{kHeartbeatFrames, kMaxRetryFrames};

  void on_create() override;
  void on_alarm(int n) override;
  void on_step() override;
  void on_http(const HttpResult& result) override;
  void on_room_end() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Droplane_Online_Game_controller"; }

  // OnlineMoveSink: every move made on this device.
  void send_move(const nlohmann::json& record) override;
  bool move_write_pending() const override;
  bool connection_lost() const override;

  /// Reads the whole match node again (the notices use it when a notice for this match comes).
  void refresh();
  /// A write of this screen has ended (called by the write).
  void on_write_done(InstanceId write, WriteOutcome outcome, const nlohmann::json& stored);
  /// The restart after a finished game, by the player whose turn is next; false otherwise.
  bool restart_match();
  /// The uid of the opponent (the game controller's other player), "" before the load.
  std::string opponent_uid() const;

 private:
  void take_room_read(const Envelope& e);
  void take_last_update(const Envelope& e);
  void take_node(const nlohmann::json& node);
  void read_failed();
  void match_gone();
  nlohmann::json deferred_node_;  ///< a record read while a piece was still falling
  void heartbeat();
  void read_interaction(const nlohmann::json& interaction);
};

/// The online controller of the current room, or nullptr.
Obj_Droplane_Online_Game_controller* online_controller(Game& game);

// ---- player tiles ----

/// One player of the match, P1 on the left and P2 on the right.
class Obj_Player_online : public Obj_Player {
 public:
  double ranking = 0, wins = 0, losses = 0;
  std::string country;
  SpriteId spr_flag = kNoSprite;
  std::optional<std::string> photo;
  InstanceId node_ind = kNoone;
  std::string myInfoJSON = "{}";
  std::string myFirebasePath;
  double context_wins = 0;
  double timestamp_dif = kNoHeartbeat;
  // chat_expression_on, _sprite and _timer are the avatar base's (Obj_Player): the chat sets them.
  int statistics_opened = 0;  ///< how many times this tile opened the statistics popup

  void on_create() override;
  void on_alarm(int n) override;
  void on_user(int n) override;
  void on_image_loaded(const ImageLoaded& image) override;
  void on_pressed() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Player_online"; }
  void open_result_popup(MatchResult result) override;
  bool offer_online_wins(double wins) override;
  void reload_player_profile() override { user_event(3); }

 private:
  void take_user_read(const Envelope& e);
  void take_photo_address(const Envelope& e);
  void take_photo_failure(const Envelope& e);
  void take_user_node(const std::string& text);
  void update_contacts();
  SpriteId loading_photo_ = kNoSprite;
};

// ---- popups ----

/// "It's turn of Opponent": yes reminds the opponent (the nudge function), no closes.
class Obj_Popup_nudge : public Obj_Popup_ask {
 public:
  std::string player = "Opponent";
  double h = 550;
  void on_create() override;
  void on_user(int n) override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_nudge"; }
};

/// Base of the online result popups: OK by the player whose turn is next restarts the match;
/// the share button shares the finished board.
class Obj_Popup_online_result : public Obj_Popup_ok {
 public:
  std::string myUid;
  std::string message;
  double message_dy = -50;
  PopupShareButton share;
  void on_create() override;
  void on_user(int n) override;
  void on_end_step() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_online_result"; }
  std::string spoken() const override { return message; }
};
class Obj_Popup_winner_vsOnline : public Obj_Popup_online_result {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Popup_winner_vsOnline"; }
};
class Obj_Popup_loss_vsOnline : public Obj_Popup_online_result {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Popup_loss_vsOnline"; }
};
class Obj_Popup_draw_vsOnline : public Obj_Popup_online_result {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_Popup_draw_vsOnline"; }
};

// ---- scripts ----

/// Reports a win (context: the Reference of the match node as JSON text); returns the report.
InstanceId Script_CloudFunction_matchResultsUpdate(const std::string& context, const std::string& winner,
                                                   const std::string& loser);
/// Reminds `turn` of match `context` (the bare key); the reply is not read.
InstanceId Script_CloudFunction_nudge(const std::string& context, const std::string& turn);
/// Draws a presence bar: the left (limit - lag) / limit of the bar picture, nothing once lag
/// reaches limit; facing 0 mirrors it.
void Script_onlineRoom_draw_bar_timestamp(Instance& caller, double x, double y, double limit, double lag,
                                          int facing, SpriteId bar = kNoSprite);
/// The width of the visible part of a presence bar of full width `width`.
double presence_bar_width(double width, double limit, double lag);

/// Registers Room_Game_online and its pictures.
void register_online_match_screen(Game& game);

}  // namespace dd
