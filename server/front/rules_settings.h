#pragma once
// /.settings/rules.json: the admin reads the rules in force and replaces them. A replacement is
// checked exactly as the rules file is at start, kept in the data folder (replaced whole), and
// put in force at once; requests already running finish under the rules they started with.

#include <string>

namespace dd::server {

class Router;
struct ServerContext;

/// Adds GET and PUT on /.settings/rules.json (and /db/.settings/rules.json); replacements are
/// saved to `saved_rules_path`.
void register_rules_settings_routes(Router& router, ServerContext& ctx, std::string saved_rules_path);

}  // namespace dd::server
