#pragma once
// The database layout: the only place in the game that names a path of the shared tree or of
// picture storage. Every other part asks here for the Reference it reads or writes.
//
//   Users/{uid}                       one player (created by the server at sign-up), readable by every player
//     name, photo, ranking, wins, losses, country, uid
//   Private/{uid}                     what only that player may read: FCM, updates
//   Matchmaking/Games/{context}       one match: P1, P2, P1_wins, P2_wins, match, interaction
//     match/lastUpdate, interaction/P1|P2, interaction/chat/P1|P2
//   Matchmaking/Codes/{code}          the match key a friend left for the owner of a code
//   Matchmaking/visiblePlayers/{uid}  presence heartbeat of a visible player
//   versions/depressed                the version gate
// Storage: /{uid}.png (own upload), /{uid}_200x200.png (the server's rendition).
//
// A placeholder ({uid}, {context}, {code}) that is empty, or is "." or "..", or holds a "/",
// would name another location than the one meant; such a call gives the empty text, which the
// backend treats as a malformed Reference (the request fails and nothing is written).

#include <string>
#include <string_view>
#include <vector>

namespace dd::layout {

/// Players: "P1" or "P2", the two seats of a match.
inline constexpr std::string_view kSeatP1 = "P1";
inline constexpr std::string_view kSeatP2 = "P2";

// ---- players ----
/// Users/{uid}
std::string user(std::string_view uid);
/// Users/{uid}/name (text, at most 10 characters)
std::string user_name(std::string_view uid);
/// Users/{uid}/photo (name of a built-in picture; absent for an own upload)
std::string user_photo(std::string_view uid);
/// Users/{uid}/ranking, wins, losses, country, uid (written by the server)
std::string user_ranking(std::string_view uid);
std::string user_wins(std::string_view uid);
std::string user_losses(std::string_view uid);
std::string user_country(std::string_view uid);
std::string user_uid(std::string_view uid);
/// Private/{uid}/FCM (push registration: "token", "os"; only its owner reads it)
std::string user_fcm(std::string_view uid);
/// Private/{uid}/updates (notification payloads for the polling fallback; only its owner reads them)
std::string user_updates(std::string_view uid);

// ---- matches ----
/// Matchmaking/Games/{context}
std::string match(std::string_view context);
/// Matchmaking/Games/{context}/P1 or …/P2 (seat: "P1" or "P2"; anything else gives "")
std::string match_player(std::string_view context, std::string_view seat);
/// Matchmaking/Games/{context}/P1_wins or …/P2_wins
std::string match_wins(std::string_view context, std::string_view seat);
/// Matchmaking/Games/{context}/match
std::string match_state(std::string_view context);
/// Matchmaking/Games/{context}/match/lastUpdate
std::string match_last_update(std::string_view context);
/// Matchmaking/Games/{context}/interaction
std::string match_interaction(std::string_view context);
/// Matchmaking/Games/{context}/interaction/P1 or …/P2 (heartbeats)
std::string match_heartbeat(std::string_view context, std::string_view seat);
/// Matchmaking/Games/{context}/interaction/chat/P1 or …/P2 (the inbox of that seat)
std::string match_chat_inbox(std::string_view context, std::string_view seat);
/// The key of the match between two players chosen from the visible players: both uids in
/// ascending order of character codes, joined without a separator (the same from either side);
/// "" when either uid is empty.
std::string challenge_context(std::string_view uid_a, std::string_view uid_b);

// ---- matchmaking ----
/// Matchmaking/Codes/{code}
std::string code_entry(std::string_view code);
/// Matchmaking/visiblePlayers/{uid}
std::string visible_player(std::string_view uid);

// ---- version gate ----
/// versions/depressed
std::string versions_depressed();

// ---- picture storage ----
/// "/{uid}.png": the picture a player uploaded from the gallery ("" for a bad uid).
std::string storage_own_picture(std::string_view uid);
/// "/{uid}_200x200.png": the server's 200 x 200 rendition of it ("" for a bad uid).
std::string storage_picture_200(std::string_view uid);

/// True when a placeholder value names exactly one segment (not empty, not "." or "..", no "/").
bool is_valid_placeholder(std::string_view value);

}  // namespace dd::layout
