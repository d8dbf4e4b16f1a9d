#pragma once
// Internal to the backend: the dispatch rows of each service, tried in turn by
// FirebaseREST_HTTP_Success / FirebaseREST_HTTP_Failed. Each answers true when it owns the event
// (it then made the publications itself).

#include <string>

namespace dd {

class Game;
class Obj_FirebaseREST_Call;

bool database_dispatch(Obj_FirebaseREST_Call& self, const std::string& event,
                       const std::string& body, const std::string& extra, bool success);
bool auth_dispatch(Obj_FirebaseREST_Call& self, const std::string& event, const std::string& body,
                   const std::string& extra, bool success);

/// The game of a free function: the current one (a programmer mistake when there is none).
Game& backend_game();

}  // namespace dd
