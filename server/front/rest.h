#pragma once
// The realtime database over REST: GET, PUT, POST, PATCH and DELETE on /db/<path>.json, with
// queries, shallow reads, print modes, method override, ETags and conditional writes, server
// values, and the error statuses and bodies of the hosted service.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace dd::server {

class Router;
struct ServerContext;

/// Adds the /db/ routes; `ctx` (with its database) must outlive the router.
void register_database_routes(Router& router, ServerContext& ctx);

/// Serialises `value` as the service sends it: objects whose keys are all array indices and
/// that are more than half full become arrays (unless `convert_arrays` is false), `pretty`
/// indents by two spaces with "key" : value.
std::string wire_json(const nlohmann::json& value, bool pretty, bool convert_arrays = true);

/// A new push key at `now_ms`: 20 characters, time first, strictly increasing within the process.
std::string next_push_id(std::int64_t now_ms);

/// -1, 0, 1: order of two keys (32-bit integers first, numerically; then the others by bytes).
int compare_keys(const std::string& a, const std::string& b);

}  // namespace dd::server
