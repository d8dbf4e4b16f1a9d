#pragma once
// A fault-injecting HTTP proxy for tests: listens on a free loopback port, forwards every request
// to a real server (droplane-server) unless a rule answers it instead, and counts what it saw.
// Forwarded answers keep their status, body and ETag.
//
//   dd::test::FaultProxy proxy(server.base_url());
//   proxy.add_rule({.path_contains = "/v1/token", .status = 400, .body = R"({"error":{"message":"X"}})"});
//   ... point the game at proxy.base_url() ...
//   EXPECT_EQ(proxy.count("/v1/token"), 1);

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dd::test {

/// What a rule does with a matching request.
enum class Fault {
  reply,  ///< answers with status and body, without asking the server
  drop,   ///< closes the connection without an answer (the client sees a failed transfer)
  forward_then_reply,  ///< lets the server handle it, then answers status and body instead (a stored write whose answer was lost)
};

/// Answers requests whose path (without the query) contains `path_contains` and, when set,
/// whose method is `method`. `times` < 0: every matching request; otherwise that many, then
/// the rule is spent.
struct FaultRule {
  std::string path_contains;
  Fault fault = Fault::reply;
  int status = 200;
  std::string body{};
  std::string method{};
  int times = -1;
  std::string header_contains{};  ///< when set, only requests with a header line containing this
};

class FaultProxy {
 public:
  /// `upstream`: "http://127.0.0.1:PORT" of the real server ("" = none: unanswered requests drop).
  explicit FaultProxy(std::string upstream);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  /// "http://127.0.0.1:PORT" of the proxy.
  std::string base_url() const;
  /// Rules are tried in the order added; the first that matches answers.
  void add_rule(FaultRule rule);
  void clear_rules();
  /// A server started again elsewhere (a restarted droplane-server has a new port).
  void set_upstream(std::string upstream);
  /// While down, every request is dropped (as if the server had stopped).
  void set_down(bool down);
  /// Requests seen so far whose path contains `path_part` (all with ""), dropped ones included.
  int count(std::string_view path_part = "") const;
  /// "METHOD /path" of every request seen, in arrival order (never the query, so never a token).
  std::vector<std::string> requests() const;
  void reset_counts();

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> down_{false};
  mutable std::mutex mutex_;
  std::string upstream_;
  std::vector<FaultRule> rules_;
  std::vector<std::string> seen_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace dd::test
