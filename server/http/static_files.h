#pragma once
// The browser version of the game, served from one folder at "/" beside the backend, so the
// page talks to the backend from its own origin. Files are read once at start (the folder's
// regular files only, no subfolders), so no request path ever reaches the file system.

#include <string>

#include "server/http/router.h"

namespace dd::server {

struct WebSettings {
  std::string api_key;  ///< the web API key the page's sign-in sends (public by nature, as on the desktop)
  std::string bucket;   ///< storage bucket name
};

/// Registers GET "/" (index.html), "/<file>" for every regular file of `dir`, and
/// "/settings.json" (the page's settings). False with `error` when the folder cannot be read or
/// has no index.html.
bool register_web_routes(Router& router, const std::string& dir, const WebSettings& settings, std::string* error);

}  // namespace dd::server
