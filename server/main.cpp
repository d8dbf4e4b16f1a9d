// droplane-server: reads its settings, opens the database and the services in the data folder,
// listens on one loopback port and serves until SIGTERM or SIGINT.

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "server/core/config.h"
#include "server/core/context.h"
#include "server/core/log.h"
#include "server/core/rate_limit.h"
#include "server/db/database.h"
#include "server/front/rest.h"
#include "server/front/rules_settings.h"
#include "server/front/stream_hub.h"
#include "server/http/router.h"
#include "server/http/static_files.h"
#include "server/http/server.h"
#include "server/rules/rules.h"
#include "server/auth/tokens.h"
#include "server/auth/identity.h"
#include "server/functions/functions.h"
#include "server/functions/housekeeping.h"
#include "server/storage/storage.h"

namespace {

// Control characters in a logged path are escaped so that one request is always one line.
std::string printable(const std::string& text) {
  // A newline (0x0A) comes out as %0A. The loop variable is unsigned so that bytes from 0x80 up,
  // as in UTF-8 text, do not compare as negative and get escaped too.
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dd::server;
  // Line buffering makes each finished line appear at once even when stdout is a pipe or a file,
  // where full buffering is the default.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ServerConfig config;
  ConfigParse parsed = parse_server_config(std::vector<std::string>(argv + 1, argv + argc), config);
  if (parsed.show_help) {
    std::fputs(server_usage().c_str(), stdout);
    return 0;
  }
  Logger log(stderr);
  // A bad command line exits with 2, a failure later in the start with 1.
  if (!parsed.ok) {
    std::fprintf(stderr, "droplane-server: %s\n(see droplane-server --help)\n", parsed.error.c_str());
    return 2;
  }
  // Must come before the config is copied into the context below, or the services would see an
  // empty country.
  if (config.country.empty()) config.country = country_from_locale();
  // Every keep-alive client holds a descriptor: allow as many as the hard limit does.
  rlimit files{};
  // Done before the server is built, because a max_connections of 0 is derived from the descriptor
  // limit. If raising it fails, the start goes on with the old limit.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) {
    log.line("SRV: cannot create the data folder " + config.data_dir + ": " + ec.message());
    return 1;
  }
  // Applied on every start and before the database is opened, so an existing folder is narrowed to
  // its owner as well.
  chmod(config.data_dir.c_str(), 0700);

  std::string error;
  std::unique_ptr<Database> db = Database::open((std::filesystem::path(config.data_dir) / "database.sqlite").string(), &error);
  if (!db) {
    log.line("SRV: " + error);
    return 1;
  }

  // The context borrows plain pointers to objects that main owns. Locals are destroyed in reverse
  // order, so whatever is declared before the context, such as the database and the logger,
  // outlives it.
  ServerContext ctx;
  ctx.config = config;
  ctx.db = db.get();
  ctx.now_ms = system_now_ms;
  ctx.log = &log;
  // A limiter of rate 0 lets everything through.
  RateLimits limits{RateLimiter(config.signups_per_minute / 60.0, std::max(1, config.signups_per_minute)),
                    RateLimiter(config.writes_per_second, 2.0 * config.writes_per_second),
                    RateLimiter(config.address_writes_per_second, 2.0 * config.address_writes_per_second),
                    RateLimiter(config.notices_per_minute / 60.0, std::max(1, config.notices_per_minute))};
  // Per-minute settings are divided by 60.0 to get a rate per second: 30 a minute becomes 0.5.
  // Integer division would give 0, which switches the limiter off. The second argument is at least
  // 1 for these, and twice the rate for the write limiters.
  ctx.limits = &limits;

  // Rules replaced over HTTP are kept in the data folder and win over the shipped ones at the
  // next start; a --rules file named on the command line wins over both.
  const std::string saved_rules = (std::filesystem::path(config.data_dir) / "database.rules.json").string();
  {
    std::string file = !config.rules_file.empty()              ? config.rules_file
                       : std::filesystem::exists(saved_rules, ec) ? saved_rules
                                                                  : std::string(DD_DEFAULT_RULES_FILE);
    std::ifstream in(file);
    if (!in) {
      // A file named on the command line must be readable, while a missing default only leaves the
      // rules unset. A file that is read but does not parse ends the start in either case.
      if (!config.rules_file.empty()) {
        log.line("SRV: cannot read the rules file " + file);
        return 1;
      }
      log.line("SRV: no rules file at " + file + "; only admin requests may read or write");
    } else {
      std::stringstream text;
      text << in.rdbuf();
      std::optional<Rules> rules = Rules::parse(text.str(), &error);
      if (!rules) {
        log.line("SRV: the rules file " + file + " is not valid: " + error);
        return 1;
      }
      // The source text is stored along with the parsed rules.
      ctx.rules.set(std::make_shared<const Rules>(std::move(*rules)), text.str());
    }
  }

  std::string project = config.bucket;
  // A bucket "my-game.appspot.com" gives the project "my-game"; a name without that suffix is used
  // whole.
  if (auto dot = project.find(".appspot.com"); dot != std::string::npos) project.resize(dot);
  std::unique_ptr<TokenVerifier> tokens = TokenVerifier::open(config.data_dir, project, &error);
  if (!tokens) {
    log.line("SRV: " + error);
    return 1;
  }
  ctx.tokens = tokens.get();

  // Declared before the server, which keeps using the router and must not outlive it.
  Router router;
  register_database_routes(router, ctx);
  register_rules_settings_routes(router, ctx, saved_rules);
  register_identity_routes(router, ctx);
  register_function_routes(router, ctx);
  register_storage_routes(router, ctx);
  if (!config.web_dir.empty() && !register_web_routes(router, config.web_dir, {config.api_key, config.bucket}, &error)) {
    log.line("SRV: " + error);
    return 1;
  }

  // "-" logs to stdout, "off" leaves the logger null, and anything else is a path opened for
  // appending, so earlier entries survive a restart.
  std::unique_ptr<Logger> access;
  std::FILE* access_file = nullptr;
  if (config.access_log == "-") {
    access = std::make_unique<Logger>(stdout);
  } else if (config.access_log != "off") {
    access_file = std::fopen(config.access_log.c_str(), "a");
    if (!access_file) {
      log.line("SRV: cannot open the access log " + config.access_log);
      return 1;
    }
    access = std::make_unique<Logger>(access_file);
  }

  HttpServerOptions options;
  options.host = config.host;
  options.port = config.port;
  options.threads = config.threads;
  options.max_body_bytes = config.max_body_bytes;
  options.max_connections = config.max_connections;
  options.head_timeout_s = config.head_timeout_s;
  options.body_timeout_s = config.body_timeout_s;
  // Without a logger the callback stays empty. The lambda captures a plain pointer, which holds
  // because the logger is declared before the server and so is destroyed after it.
  if (access) {
    // Method, path without the query (tokens travel in the query), status, milliseconds.
    options.log = [logger = access.get()](const HttpRequest& req, const HttpResponse& res, double ms) {
      char tail[48];
      std::snprintf(tail, sizeof tail, " %d %.2fms", res.status, ms);
      logger->line(printable(req.method) + " " + printable(req.path) + tail);
    };
  }
  HttpServer server(router, options);
  // Binding comes before the port is printed: with port 0 the real number is known only after
  // listen().
  if (!server.listen(&error)) {
    log.line("SRV: " + error);
    return 1;
  }
  // Declared after the transport: the streams' connections go before it does.
  StreamHub streams(ctx, config.stream_keep_alive_s * 1000);
  // Set before run() starts serving, so requests find the hub in place.
  ctx.streams = &streams;
  Housekeeping housekeeping(ctx, config.stale_after_s);
  std::printf("listening on http://%s:%d\n", config.host.c_str(), server.port());
  std::fflush(stdout);
  // Blocks here, with the main thread serving as one of the workers, until a signal or stop().
  server.run(true);
  log.line("SRV: stopped");
  // Closed only after run() has returned, since the access logger writes to this file while
  // requests are answered.
  if (access_file) std::fclose(access_file);
  return 0;
}
