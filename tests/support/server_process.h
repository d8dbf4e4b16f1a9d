#pragma once
// Starts a real droplane-server as a child process on a free loopback port, for tests of any
// folder, and a small blocking HTTP client (libcurl) to talk to it.
//
//   dd::test::ServerProcess server;                     // fresh temp data folder, admin secret set
//   auto r = dd::test::http_request("PUT", server.db_url("Users/u1/name", server.admin_query()), "\"Ana\"");
//   EXPECT_EQ(r.status, 200);

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dd::test {

/// How to start the server.
struct ServerOptions {
  std::string admin_secret = "test-admin-secret";  ///< empty = start without one
  std::string api_key = "test-api-key";
  int token_lifetime_s = 3600;
  std::string data_dir;                 ///< empty = a fresh temporary folder, removed afterwards
  std::vector<std::string> extra_args;  ///< more flags, e.g. {"--config", path}
  bool access_log = true;               ///< false passes --access-log off
};

/// One child droplane-server. Throws std::runtime_error when it cannot be started.
class ServerProcess {
 public:
  explicit ServerProcess(ServerOptions options = {});
  /// Stops the server (SIGTERM, then SIGKILL after 5 s) and removes an owned temp folder.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  /// "http://127.0.0.1:PORT" of the running server.
  const std::string& base_url() const { return base_url_; }
  int port() const { return port_; }
  const std::string& data_dir() const { return data_dir_; }
  const ServerOptions& options() const { return options_; }
  /// base_url + "/db/" + path + ".json" + ("?" + query when not empty). path "" = the root.
  std::string db_url(const std::string& path, const std::string& query = "") const;
  /// "auth=<admin secret, URL-encoded>".
  std::string admin_query() const;

  /// Starts the server again (after kill() or stop()) on the same data folder; new port.
  void restart();
  /// The same on the port it had, for clients that keep its address.
  void restart_on_same_port();
  /// Sends `signal` (0 = none, just wait) and waits for the process to end; returns its exit
  /// status (or 128 + signal number).
  int kill(int signal = SIGKILL);
  /// SIGTERM and wait; returns the exit status (or 128 + signal number).
  int stop();
  /// Pid of the running child, or -1.
  int pid() const { return pid_; }
  /// Everything the server printed on standard output after its first line so far.
  std::string output() const;

 private:
  void launch();
  int reap(int signal);

  ServerOptions options_;
  std::string data_dir_;
  std::unique_ptr<TempDir> owned_dir_;  ///< the data folder when the server owns it
  std::string base_url_;
  int port_ = 0;
  int next_port_ = 0;  // the port the next launch asks for; 0 = any free one
  int pid_ = -1;
  int out_fd_ = -1;
  std::thread drain_;
  mutable std::mutex output_mutex_;
  std::string output_;
};

/// Reply of http_request(); status 0 and `error` set when the transfer failed.
struct HttpReply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  ///< names in lower case
  std::string error;
};

/// Sends one request and waits for the reply (30 s timeout). `headers` as "Name: value".
HttpReply http_request(const std::string& method, const std::string& url, const std::string& body = "",
                       const std::vector<std::string>& headers = {});

/// Percent-encodes everything but unreserved characters.
std::string url_encode(const std::string& text);

/// Path of the droplane-server binary: $DROPLANE_SERVER_BIN or the one built in this tree.
std::string server_binary();

}  // namespace dd::test
