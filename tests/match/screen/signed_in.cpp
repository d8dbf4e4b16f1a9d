// Kept in its own file: the backend client's header is included here only.
#include "backend/rest.h"
#include "runtime/game.h"

namespace dd::test {

void sign_in_as(Game& game, const std::string& uid) {
  auto* root = game.create<Obj_FirebaseREST>(0, 0, 0);
  root->userData = nlohmann::json{{"uid", uid}, {"Anonymous", 1}, {"Provider", "anonymous"}}.dump();
}

}  // namespace dd::test
