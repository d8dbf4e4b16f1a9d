#pragma once
// The database service and the functions in one process for the fuzz targets: an in-memory
// database, the shipped rules, a token verifier and the admin secret "fuzz-admin".

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "server/auth/tokens.h"
#include "server/core/context.h"
#include "server/db/database.h"
#include "server/front/rest.h"
#include "server/http/router.h"
#include "server/http/server.h"
#include "server/rules/rules.h"

namespace dd::server::fuzz {

struct Service {
  std::unique_ptr<Database> db;
  std::unique_ptr<Rules> rules;
  std::unique_ptr<TokenVerifier> tokens;
  ServerContext ctx;
  Router router;
  std::size_t requests = 0;

  Service() {
    std::string error;
    db = Database::open(":memory:", &error);
    std::ifstream in(DD_RULES_FILE);
    std::stringstream text;
    text << in.rdbuf();
    rules = std::make_unique<Rules>(*Rules::parse(text.str(), &error));
    auto dir = std::filesystem::temp_directory_path() / ("dd-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    tokens = TokenVerifier::open(dir.string(), "droplane-didizu", &error);
    ctx.config.admin_secret = "fuzz-admin";
    ctx.db = db.get();
    ctx.rules.set(std::shared_ptr<const Rules>(rules.get(), [](const Rules*) {}), text.str());
    ctx.tokens = tokens.get();
    ctx.now_ms = [] { return std::int64_t{1'700'000'000'000}; };
    register_database_routes(router, ctx);
  }

  // Answers one request given as its target and body; the tree is emptied now and then so that
  // it does not grow without end.
  HttpResponse answer(const std::string& method, const std::string& target, const std::string& body,
                      const std::string& header = "") {
    if (++requests % 2000 == 0) db->apply({{{}, nullptr}}, nullptr);
    HttpRequest req;
    req.method = method;
    req.target = target;
    req.body = body;
    if (auto colon = header.find(':'); colon != std::string::npos)
      req.headers[header.substr(0, colon)] = header.substr(colon + 1);
    if (!parse_request_target(target, req)) return json_error(400, "bad target");
    return router.dispatch(req);
  }
};

}  // namespace dd::server::fuzz
