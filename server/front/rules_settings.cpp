/*
 * Lets a holder of the admin secret read and replace the access rules of a running server, over
 * two equivalent paths. A PUT is parsed, then saved, then activated, in that order, so text that
 * does not parse changes neither the file nor the live rules. One handler object is registered for
 * both paths, and its copies share one mutex.
 */
#include "server/front/rules_settings.h"

#include <memory>
#include <mutex>

#include "base/atomic_file.h"
#include "server/core/context.h"
#include "server/core/log.h"
#include "server/http/router.h"
#include "server/rules/rules.h"

namespace dd::server {

void register_rules_settings_routes(Router& router, ServerContext& ctx, std::string saved_rules_path) {
  auto replacing = std::make_shared<std::mutex>();  // one replacement at a time: file and rules agree
  Handler handler = [&ctx, saved_rules_path, replacing](const HttpRequest& req) -> HttpResponse {
    // The routes are registered as prefixes, so a longer path can arrive here; only the two exact
    // paths are served.
    if (req.path != "/.settings/rules.json" && req.path != "/db/.settings/rules.json")
      return json_error(404, "Not found.");
    std::string credential;
    if (const std::string* auth = req.param("auth")) credential = *auth;
    // The header counts only when the auth parameter is absent or empty; 7 is the length of
    // "Bearer ".
    if (const std::string* h = req.header("authorization"); credential.empty() && h && h->rfind("Bearer ", 0) == 0)
      credential = h->substr(7);
    if (!ctx.is_admin_secret(credential)) return json_error(401, "Permission denied");
    if (req.method == "GET") {
      HttpResponse res;
      std::string text = ctx.rules.text();
      res.body = text.empty() ? "null" : text;
      return res;
    }
    if (req.method != "PUT") {
      HttpResponse res = json_error(405, "Method not allowed: " + req.method + ".");
      res.headers.emplace_back("Allow", "GET, PUT");
      return res;
    }
    std::string error;
    std::optional<Rules> rules = Rules::parse(req.body, &error);
    if (!rules) return json_error(400, error);
    // Held across both the save and the switch; otherwise two PUTs could leave one text on disk
    // and the other in force.
    std::lock_guard lock(*replacing);
    if (!atomic_write_file(saved_rules_path, req.body, &error)) {
      if (ctx.log) ctx.log->line("SRV: cannot save the new rules: " + error);
      return json_error(500, "The rules could not be saved; the old rules stay in force.");
    }
    ctx.rules.set(std::make_shared<const Rules>(std::move(*rules)), req.body);
    if (ctx.log) ctx.log->line("SRV: new rules in force");
    HttpResponse res;
    res.body = "{\"status\":\"ok\"}";
    return res;
  };
  router.add_prefix("*", "/.settings/rules.json", handler);
  router.add_prefix("*", "/db/.settings/rules.json", handler);
}

}  // namespace dd::server
