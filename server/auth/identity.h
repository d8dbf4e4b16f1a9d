#pragma once
// The identity service (anonymous sign-up, custom-token sign-in, account information, account
// deletion under /identitytoolkit/v3/relyingparty/) and the token service (/v1/token).
// Accounts and hashed refresh tokens live in <data_dir>/accounts.sqlite.

namespace dd::server {

class Router;
struct ServerContext;

/// Adds the identity and token routes; `ctx` must outlive the router.
void register_identity_routes(Router& router, ServerContext& ctx);

}  // namespace dd::server
