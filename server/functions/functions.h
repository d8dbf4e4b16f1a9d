#pragma once
// The game's server functions as POST /functions/<name> (matchResultsUpdate,
// matchUpdateNotification_nudge, matchmaking_visiblePlayers, geoLocation_set, customSignUp)
// and the server-side duties run after database writes ("Your turn" and chat notices).

namespace dd::server {

class Router;
struct ServerContext;

/// Adds the function routes and the database write hook; `ctx` must outlive the router.
void register_function_routes(Router& router, ServerContext& ctx);

}  // namespace dd::server
