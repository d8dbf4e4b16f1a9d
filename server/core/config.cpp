/*
 * Turns the command line, an optional JSON file and one environment variable into a filled
 * ServerConfig, or into a message saying why not. parse_server_config drives it: CLI11 sorts the
 * arguments into local variables, then the file is applied, then the flags, then the environment,
 * and last come the checks that need the merged result. File members and value flags both end as
 * text in set_value, so one set of names and ranges serves both. Failures are reported through an
 * error string and a false result, and settings applied before a failure stay in the caller's
 * config, so it is usable only when ok is true.
 */
#include "server/core/config.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

namespace dd::server {
namespace {

bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Accepts `text` only when all of it is one decimal number within lo..hi, both ends included; *out
// is untouched on failure. strtoll skips leading blanks and takes a sign, so " 80" and "+80" pass
// as 80.
bool parse_int(const std::string& text, long long lo, long long hi, long long* out) {
  // strtoll would turn "" into 0 with `end` already at the terminator, which the checks below
  // would take for a valid number.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number fail.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // A stop before the terminator means trailing text: "8765x" leaves `end` at the x and is
  // refused.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One setting by its name (flag without "--", or config-file member with '_' for '-').
bool set_value(ServerConfig& c, const std::string& name, const std::string& value, std::string* error) {
  long long n = 0;
  // Parses `value` into n, or writes a message naming the flag and its range. The message uses the
  // flag spelling also when the value came from the configuration file.
  auto need_int = [&](long long lo, long long hi) {
    if (parse_int(value, lo, hi, &n)) return true;
    *error = "--" + name + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  };
  // Text settings are taken as they are, even empty; numbers are range-checked before the cast,
  // and the limits of the int members fit in an int (the largest is 86400 * 365 = 31536000). A
  // name handled only here works in the configuration file but not as a flag: kSettings in
  // parse_server_config must list it too.
  if (name == "host") c.host = value;
  else if (name == "port") { if (!need_int(0, 65535)) return false; c.port = static_cast<int>(n); }
  else if (name == "data-dir") c.data_dir = value;
  else if (name == "admin-secret") c.admin_secret = value;
  else if (name == "api-key") c.api_key = value;
  else if (name == "token-lifetime") { if (!need_int(1, 86400 * 365)) return false; c.token_lifetime_s = static_cast<int>(n); }
  else if (name == "bucket") c.bucket = value;
  else if (name == "country") c.country = value;
  else if (name == "max-body-bytes") { if (!need_int(1024, 1ll << 32)) return false; c.max_body_bytes = static_cast<std::size_t>(n); }
  else if (name == "max-picture-bytes") { if (!need_int(1024, 1ll << 30)) return false; c.max_picture_bytes = static_cast<std::size_t>(n); }
  else if (name == "threads") { if (!need_int(0, 256)) return false; c.threads = static_cast<int>(n); }
  else if (name == "access-log") c.access_log = value;
  else if (name == "rules") c.rules_file = value;
  else if (name == "signup-rate") { if (!need_int(0, 1'000'000)) return false; c.signups_per_minute = static_cast<int>(n); }
  else if (name == "write-rate") { if (!need_int(0, 1'000'000)) return false; c.writes_per_second = static_cast<int>(n); }
  else if (name == "address-write-rate") { if (!need_int(0, 1'000'000)) return false; c.address_writes_per_second = static_cast<int>(n); }
  else if (name == "notice-rate") { if (!need_int(0, 1'000'000)) return false; c.notices_per_minute = static_cast<int>(n); }
  else if (name == "max-connections") { if (!need_int(0, 1'000'000)) return false; c.max_connections = static_cast<int>(n); }
  else if (name == "head-timeout") { if (!need_int(1, 3600)) return false; c.head_timeout_s = static_cast<int>(n); }
  else if (name == "body-timeout") { if (!need_int(1, 3600)) return false; c.body_timeout_s = static_cast<int>(n); }
  else if (name == "stale-after") { if (!need_int(1, 86400 * 365)) return false; c.stale_after_s = static_cast<int>(n); }
  else if (name == "web") c.web_dir = value;
  else if (name == "stream-keep-alive") { if (!need_int(1, 30)) return false; c.stream_keep_alive_s = static_cast<int>(n); }
  else {
    *error = "unknown setting: " + name;
    return false;
  }
  return true;
}

// Applies the members one by one and stops at the first bad one; those before it stay applied.
// nlohmann::json keeps object members sorted by key, so the order in the file plays no part.
bool read_config_file(const std::string& path, ServerConfig& c, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the configuration file " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, a syntax error gives a discarded value, which is not an object
  // either: broken JSON, an empty file and a top-level array all end in the same message.
  nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object()) {
    *error = "the configuration file " + path + " is not a JSON object";
    return false;
  }
  for (const auto& [key, value] : doc.items()) {
    std::string name = key;
    // Maps the file's spelling to the flag's: "max_body_bytes" becomes "max-body-bytes". The
    // hyphen spelling works as well; if a file has both, the underscore one wins, because '-'
    // sorts before '_' and is applied first.
    for (auto& ch : name) if (ch == '_') ch = '-';
    // The on/off settings are handled before set_value, which does not know their names. They need
    // a real JSON boolean; the string "true" is refused.
    if (name == "allow-remote" || name == "db-root") {
      if (!value.is_boolean()) { *error = key + " must be true or false"; return false; }
      (name == "db-root" ? c.db_root : c.allow_remote) = value.get<bool>();
      continue;
    }
    if (name == "no-referee") {
      if (!value.is_boolean()) { *error = "no_referee must be true or false"; return false; }
      // The member is worded as a negative and the field as a positive, hence the inversion:
      // "no_referee": true gives referee = false.
      c.referee = !value.get<bool>();
      continue;
    }
    // These two members have longer names in the file than as flags; without the mapping set_value
    // would call them unknown.
    if (name == "rules-file") name = "rules";
    if (name == "web-dir") name = "web";
    std::string text_value;
    // Whole numbers become text again so that set_value checks their range just as for a flag;
    // "port": 8765 and "port": "8765" mean the same. Fractions, null, arrays, objects and other
    // booleans are refused.
    if (value.is_string()) text_value = value.get<std::string>();
    else if (value.is_number_integer()) text_value = std::to_string(value.get<long long>());
    else { *error = "configuration member " + key + " must be a string or a whole number"; return false; }
    if (!set_value(c, name, text_value, error)) {
      *error = path + ": " + *error;
      return false;
    }
  }
  return true;
}

}  // namespace

// `result.ok` starts false and is set only for help and at the very end, so each early return with
// a message counts as a failure.
ConfigParse parse_server_config(const std::vector<std::string>& args, ServerConfig& config) {
  ConfigParse result;
  CLI::App app("droplane-server");
  app.set_help_flag();  // --help prints server_usage(), word for word
  // The flags land in locals, not in `config`: the file is read only after the command line is
  // parsed, and would otherwise overwrite them.
  bool help = false, allow_remote = false, db_root = false, no_referee = false;
  app.add_flag("-h,--help", help);
  app.add_flag("--allow-remote", allow_remote);
  app.add_flag("--db-root", db_root);
  app.add_flag("--no-referee", no_referee);
  std::string config_file;
  // With TakeLast a repeated flag is no error and its last value counts; of two --config flags
  // only the second file is read.
  app.add_option("--config", config_file)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Every other flag is a setting by its name; the values are checked by set_value below.
  const char* const kSettings[] = {"host",    "port",           "data-dir",          "admin-secret", "api-key",
                                   "token-lifetime", "bucket",  "country",           "max-body-bytes",
                                   "max-picture-bytes", "threads", "access-log",     "rules", "stale-after",
                                   "signup-rate", "write-rate", "address-write-rate", "notice-rate", "max-connections", "head-timeout",
                                   "body-timeout", "web", "stream-keep-alive"};
  // Pairs each name with its CLI11 option, at the same index as its text in `values`, so that the
  // loop below can ask whether the flag was given at all.
  std::vector<std::pair<std::string, CLI::Option*>> given;
  // Sized in full before the loop, because CLI11 keeps a reference to each element; growing the
  // vector later would leave those references dangling.
  std::vector<std::string> values(std::size(kSettings));
  for (std::size_t i = 0; i < std::size(kSettings); ++i)
    given.emplace_back(kSettings[i], app.add_option(std::string("--") + kSettings[i], values[i])
                                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast));
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::ExtrasError&) {
    // ExtrasError derives from ParseError, so its handler has to come first. It does not look at
    // `help`: an unknown flag is an error even next to --help.
    std::vector<std::string> extras = app.remaining();
    const std::string first = extras.empty() ? std::string() : extras.front();
    // Cuts at '=' so that the message shows the flag without its value: "--bogus=1" gives "unknown
    // flag --bogus". Without a '=' find returns npos and the whole word is kept.
    result.error = first.rfind("-", 0) == 0 ? "unknown flag " + first.substr(0, first.find('='))
                                            : "unexpected argument: " + first;
    return result;
  } catch (const CLI::ParseError& e) {
    if (help) {
      result.show_help = result.ok = true;
      return result;
    }
    // "--port: 1 required TEXT missing" and the like: a flag without its value.
    std::string what = e.what();
    // Takes the text before the first colon: "--port: 1 required TEXT missing" gives "--port" and
    // so "--port needs a value". A message that does not start with "--" is passed on whole.
    std::string flag = what.substr(0, what.find(':'));
    result.error = flag.rfind("--", 0) == 0 ? flag + " needs a value" : what;
    return result;
  }
  // Answered before the configuration file is opened, so --help works even when --config names a
  // missing or broken file.
  if (help) {
    result.show_help = result.ok = true;
    return result;
  }
  // The configuration file comes first so that flags override it.
  if (!config_file.empty() && !read_config_file(config_file, config, &result.error)) return result;
  // These flags work one way only: leaving one out keeps what the file said, and no flag undoes an
  // allow_remote, db_root or no_referee set there.
  if (allow_remote) config.allow_remote = true;
  if (db_root) config.db_root = true;
  if (no_referee) config.referee = false;
  bool host_flag = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // A flag that was not given has an empty string in `values`; applying it would wipe text
    // defaults and file values, and fail the number settings. An explicit empty value does count
    // as given.
    if (given[i].second->count() == 0) continue;
    if (given[i].first == "host") host_flag = true;
    if (!set_value(config, given[i].first, values[i], &result.error)) return result;
  }
  // The environment comes last and only fills a gap: a secret from the file or a flag wins over
  // it.
  if (config.admin_secret.empty()) {
    if (const char* env = std::getenv("DROPLANE_ADMIN_SECRET")) config.admin_secret = env;
  }
  // A non-loopback address is used only when the operator names it on the command line (or the
  // configuration file says allow_remote): the server speaks plain HTTP.
  if (!is_loopback(config.host) && !host_flag && !config.allow_remote) {
    result.error = "refusing to listen on the non-loopback address " + config.host +
                   " from a configuration file; pass --host on the command line or set allow_remote";
    return result;
  }
  if (config.data_dir.empty()) { result.error = "--data-dir must not be empty"; return result; }
  // Checked on the merged settings, so a db_root from the file also clashes with a --web flag.
  if (config.db_root && !config.web_dir.empty()) {
    result.error = "--db-root and --web both want the root path; give one of them";
    return result;
  }
  result.ok = true;
  return result;
}

// Hand-written text: the defaults and ranges in it repeat the initialisers of ServerConfig and the
// limits in set_value, so a change there has to be made here too.
std::string server_usage() {
  return R"(Usage: droplane-server [options]

The local backend of Droplane Didizu: a realtime JSON database over REST, sign-in and token
services, the game's server functions and picture storage, on one loopback port.

Options:
  --host ADDR             address to listen on (default 127.0.0.1; a non-loopback address
                          must be named here on the command line)
  --port N                port (default 8765; 0 = any free port)
  --data-dir DIR          folder for the database, signing key and pictures (default droplane-data)
  --config FILE           JSON file with any of these settings (host, port, data_dir, admin_secret,
                          api_key, token_lifetime, bucket, country, max_body_bytes,
                          max_picture_bytes, threads,
                          access_log, rules_file, stale_after, signup_rate,
                          write_rate, address_write_rate, notice_rate, max_connections,
                          head_timeout, body_timeout, web_dir, stream_keep_alive, allow_remote,
                          db_root, no_referee); flags override it
  --admin-secret SECRET   requests whose auth parameter equals it act as admin; prefer the
                          environment variable DROPLANE_ADMIN_SECRET (not shown in ps). Without
                          one there is no admin access over HTTP.
  --api-key KEY           web API key the identity service requires (default droplane-local-key)
  --token-lifetime S      ID-token lifetime in seconds (default 3600)
  --bucket NAME           storage bucket name (default droplane-didizu.appspot.com)
  --country CODE          country that geoLocation_set reports (default: from the locale)
  --rules FILE            database rules (default: the rules shipped with the server)
  --max-body-bytes N      largest request body (default 16 MiB)
  --max-picture-bytes N   largest picture upload (default 4 MiB)
  --threads N             I/O threads (default: from the number of cores)
  --max-connections N     at this many open connections a new one takes the place of the
                          keep-alive connection idle longest, or is answered 503 and closed when
                          none is idle (default 0: as many as the descriptor limit leaves room for)
  --head-timeout S        a request whose head is not complete this many seconds after its
                          first byte closes the connection, and so does a new connection
                          without a complete head this long after it opened (default 10)
  --body-timeout S        a request whose body is not complete this many seconds after its head
                          closes the connection (default 60)
  --access-log DEST       "-" standard output (default), "off", or a file
  --signup-rate N         anonymous sign-ups per minute from one client address (default 60;
                          0 = no limit); beyond it 429
  --write-rate N          database writes per second of one account, twice that at once
                          (default 20; 0 = no limit); beyond it 429
  --address-write-rate N  database writes per second from one client address, all its accounts
                          together, twice that at once (default 200: ten players each writing
                          at their own full rate; 0 = no limit); beyond it 429
  --notice-rate N         notices per minute one player may cause for another (default 30;
                          0 = no limit); beyond it the notice is dropped
  --stale-after S         code entries and matches still without a second player are removed
                          once they are this many seconds old (default 86400, a day)
  --web DIR               serve the browser version from DIR at / (build it with scripts/build-web)
  --stream-keep-alive S   an event stream quiet this long hears a keep-alive (default 25, 1 to 30)
  --db-root               serve the database at /<path>.json too (the root is /.json), as the
                          hosted service does, for its own client libraries; not with --web
  --no-referee            the rules alone decide what a player may write, as on a hosted
                          database: matches are not checked against the game's rules
  --help                  this text

Layout: /db/<path>.json (root /db/.json), /identitytoolkit/v3/relyingparty/<operation>,
/v1/token, /functions/<name>, /v0/b/<bucket>/o. A GET of the database with
"Accept: text/event-stream" answers an event stream of the value and its changes. The first line on standard output is
"listening on http://HOST:PORT". SIGTERM or SIGINT stops the server cleanly.
)";
}

// Takes the first of the three variables that holds a usable country, not the first that is set:
// with LC_ALL=C and LANG=de_AT.UTF-8 the C locale has no '_' and is passed over, and the result is
// "AT". The two letters are not checked against a list of countries.
std::string country_from_locale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string s = v;
    auto us = s.find('_');
    // Makes sure two characters follow the '_', since cc[0] and cc[1] are read below. In "de_A"
    // the '_' is at 2 and 2 + 3 = 5 exceeds the length 4, so it is skipped.
    if (us == std::string::npos || us + 3 > s.size()) continue;
    std::string cc = s.substr(us + 1, 2);
    // The casts are needed because isupper is undefined for negative values, which a plain char
    // may hold. Lower case is not converted: "de_at" is passed over.
    if (std::isupper(static_cast<unsigned char>(cc[0])) && std::isupper(static_cast<unsigned char>(cc[1]))) return cc;
  }
  return "US";
}

}  // namespace dd::server
