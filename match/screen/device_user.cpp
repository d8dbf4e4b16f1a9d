/*
 * Passes the identifier lookup straight to signed_in_uid and stores nothing.
 */
#include "match/screen/device_user.h"

#include "backend/rest.h"

namespace dd {

std::string device_user_uid(Game& game) { return signed_in_uid(game); }

}  // namespace dd
