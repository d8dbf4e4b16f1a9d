#pragma once
// The server's settings: command-line flags, an optional JSON configuration file, and the
// environment for the admin secret (so that it does not show in the process list).

#include <cstddef>
#include <string>
#include <vector>

namespace dd::server {

/// Every setting of droplane-server; defaults are what a player running it locally wants.
struct ServerConfig {
  std::string host = "127.0.0.1";                   ///< address to listen on
  int port = 8765;                                  ///< 0 = any free port
  bool allow_remote = false;                        ///< true when --host names a non-loopback address on purpose
  std::string data_dir = "droplane-data";           ///< folder for the database, keys and pictures
  std::string admin_secret;                         ///< empty = no admin access over HTTP
  std::string api_key = "droplane-local-key";       ///< web API key the identity service checks
  int token_lifetime_s = 3600;                      ///< ID-token lifetime, seconds
  std::string bucket = "droplane-didizu.appspot.com";  ///< storage bucket name in /v0/b/<bucket>/o
  std::string country;                              ///< country code for geoLocation_set; empty = from the locale
  std::size_t max_body_bytes = 16u * 1024u * 1024u; ///< larger request bodies get 413
  std::size_t max_picture_bytes = 4u * 1024u * 1024u;  ///< larger picture uploads are refused
  int max_connections = 0;                          ///< open connections beyond this get 503; 0 = from the descriptor limit
  int head_timeout_s = 10;                          ///< a request head must be complete this long after its first byte (a new connection's: its opening)
  int body_timeout_s = 60;                          ///< a request body must be complete this long after its head
  int threads = 0;                                  ///< I/O worker threads; 0 = a few, from the core count
  std::string access_log = "-";                     ///< "-" = standard output, "off", or a file path
  std::string rules_file;                           ///< rules document; empty = the one shipped with the server
  int stale_after_s = 86400;                        ///< code entries and matches without P2 older than this are removed
  int signups_per_minute = 60;                      ///< anonymous sign-ups per client address; 0 = no limit
  int writes_per_second = 20;                       ///< database writes per account (twice that at once); 0 = no limit
  int address_writes_per_second = 200;              ///< database writes per client address (twice that at once); 0 = no limit
  int notices_per_minute = 30;                      ///< notices one player may cause for another; 0 = no limit
  std::string web_dir;                              ///< the browser version's folder, served at "/"; empty = none
  int stream_keep_alive_s = 25;                     ///< longest quiet spell of an event stream before a keep-alive
  bool db_root = false;                             ///< the database also at /<path>.json, as the hosted service serves it
  bool referee = true;                              ///< false (--no-referee): the rules alone decide, as on a hosted database
};

/// Result of reading the command line.
struct ConfigParse {
  bool ok = false;          ///< false: print `error` and the usage, exit 2
  bool show_help = false;   ///< --help was given: print usage() and exit 0
  std::string error;
};

/// Fills `config` from `args` (without the program name): --config FILE is read first, flags
/// given on the command line override it, DROPLANE_ADMIN_SECRET fills an admin secret not set
/// otherwise. Refuses a non-loopback --host unless --allow-remote is given too.
ConfigParse parse_server_config(const std::vector<std::string>& args, ServerConfig& config);

/// The --help text.
std::string server_usage();

/// Country code from the process locale (LC_ALL, LC_MESSAGES, LANG: "de_AT.UTF-8" -> "AT"), or "US".
std::string country_from_locale();

}  // namespace dd::server
