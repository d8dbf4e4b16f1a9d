#pragma once
// Matchmaking by code. The owner of a friend code clears and watches Matchmaking/Codes/{code};
// a friend who types the code (the joiner) creates Matchmaking/Games/{key} with itself as P1,
// leaves {key} in the code entry, writes P1 again and watches P2; the owner takes {key}, clears
// its entry, writes itself as P2 and watches P1; both then go to the online match screen with
// {key} as the current match context. The joiner is P1 and moves first.
//
// Index
//   code alphabet            Script_MatchMaking_doCode, code_character
//   common scripts           Script_MatchMaking_InitValues, _Success, _Failed
//   Obj_MatchMaking_getCode  the code owner (at most one per game)
//   Obj_MatchMaking_searchCode  the joiner

#include <string>
#include <string_view>

#include "runtime/game.h"

namespace dd {

struct Envelope;

inline constexpr const char* kRoomGameOnline = "Room_Game_online";
/// Characters of a friend code and of a code match's key.
inline constexpr int kFriendCodeChars = 4;
inline constexpr int kMatchKeyChars = 8;

// ---- code alphabet ----

/// The character for one draw 0..35 (draws outside give '?'). 32 characters: digits 1-9
/// without 5, capitals without O and S; 6, Q, P and D take two draws each.
char code_character(int draw);
/// A text of n characters of the code alphabet, drawn with the game's generator.
std::string Script_MatchMaking_doCode(Game& game, int n);
std::string Script_MatchMaking_doCode(int n);

// ---- common scripts ----

/// Writes a new match over the whole node at `match_ref`: P1 = the own uid, P2 = p2 (left out
/// when ""), playerTurn = playerStarter = the own uid. Returns the write request.
InstanceId Script_MatchMaking_InitValues(std::string_view match_ref, std::string_view p2);
/// Sets the current match context to the key and changes to Room_Game_online.
void Script_MatchMaking_Success(int joiner, const std::string& key);
/// Shows the user message "Matchmaking Failed".
void Script_MatchMaking_Failed();

// ---- the code owner ----

/// The owner of the player's friend code. Persistent: it lives on while the player moves
/// between the menu and the local screens, and destroys itself when Room_Game_online starts.
class Obj_MatchMaking_getCode : public Instance {
 public:
  std::string code;  ///< the player's friend code
  std::string ref_codes, ref_myCode, ref_games;
  InstanceId ind_removeValue = kNoone;      ///< the first delete of the own entry
  InstanceId MyCodeListener = kNoone;       ///< the listener on the own entry
  int OnlyOne = 1;                          ///< 1 until a key has been taken
  std::string GameNum;                      ///< the key taken ("" until then)
  InstanceId ind_setString_P2 = kNoone;     ///< the write of P2
  InstanceId listener_waiting_P1 = kNoone;  ///< the listener on the match's P1

  void on_create() override;
  void on_room_start() override;
  void on_destroy() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_MatchMaking_getCode"; }

 private:
  void take_delete(const Envelope& e);
  void take_read(const Envelope& e);
  void take_write(const Envelope& e);
};

/// The code owner of the game, or nullptr.
Obj_MatchMaking_getCode* code_owner(Game& game);

// ---- the joiner ----

/// Lifetime of a joiner: 60 seconds.
inline constexpr int kJoinerLifetimeFrames = 60 * 30;
/// Failed creations after which the joiner gives up ("Matchmaking Failed"): 12 attempts in all.
inline constexpr int kJoinerRetries = 10;
/// A friend who waits with the code takes the key within a second or two; a key still in the
/// code entry after 10 seconds, or no P2 10 seconds after the entry was taken, means no friend.
inline constexpr int kNoFriendFrames = 10 * 30;
/// What the player is told then.
inline constexpr const char* kNoFriendMessage = "No friend is waiting with this code";

/// The joiner. The creator sets P2Code right after creating it; it goes with the room.
class Obj_MatchMaking_searchCode : public Instance {
 public:
  std::string P2Code;                      ///< the friend's code
  std::string GameNum;                     ///< the key of the match being created ("" = none)
  int try_count = 0;                       ///< failed creations so far
  InstanceId ind_setNode = kNoone;         ///< the creation write of this attempt
  InstanceId id_setString = kNoone;        ///< the write of P1
  InstanceId listener_waiting_P2 = kNoone; ///< the listener on the match's P2
  InstanceId listener_code_entry = kNoone; ///< the listener on the friend's code entry
  int entry_holds_key = 0;                 ///< 1 while the code entry still holds this key

  void on_create() override;
  void on_alarm(int n) override;
  /// Its listeners go with it, also when the room changes.
  void on_clean_up() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_MatchMaking_searchCode"; }

 private:
  bool taken_once_ = false;  // the entry was taken and a first wait for P2 has passed
  void take_creation(const Envelope& e);
  void take_p1_write(const Envelope& e);
  void take_read(const Envelope& e);
};

}  // namespace dd
