#pragma once
// The HTTP/1.1 transport: an asynchronous server (Boost.Beast's parser on Asio) with a few I/O
// threads, each running its own io_context with the connections it was given. Keep-alive
// connections cost no thread while idle and are kept only while the connection cap has room,
// replies go out with TCP_NODELAY in one write, bodies over the configured limit are refused
// with 413 before they are read, and heads and bodies that arrive too slowly are cut off.
// GET and HEAD are answered on the I/O threads; so is the start of every request whose route
// answers later (a database write: the database calls back once it is durable). Every other
// method runs on a separate pool, since it may wait for a disk commit. A stop lets the requests
// under way finish. An asynchronous route may also answer with an event stream: the head, then
// chunks of a chunked body for as long as the stream lasts (the connection is then the stream's).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/http/router.h"

namespace dd::server {

/// Called once per answered request with the time the handler took, for the access log.
using RequestLog = std::function<void(const HttpRequest& request, const HttpResponse& response, double ms)>;

/// Transport settings.
struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;                        ///< 0 = any free port
  int threads = 0;                     ///< I/O threads (they also answer GET); 0 = the cores this process may run on, 2 to 8
  int blocking_threads = 32;           ///< threads for requests that may wait for the disk (every method but GET and HEAD)
  std::size_t max_body_bytes = 16u * 1024u * 1024u;
  int idle_timeout_s = 120;            ///< an idle keep-alive connection is closed after this
  int head_timeout_s = 10;             ///< a request head not complete this long after its first byte (or the connection's opening) closes the connection
  int body_timeout_s = 60;             ///< a request body not complete this long after its head closes the connection
  int max_connections = 0;             ///< at this many open connections a new one closes the oldest idle keep-alive one, or gets 503; 0 = from the descriptor limit
  std::size_t max_stream_backlog_bytes = 1u << 20;  ///< an event stream whose client leaves more than this unread after its first put is ended
  RequestLog log;                      ///< may be empty
};

class HttpServer {
 public:
  /// `router` must outlive the server.
  HttpServer(const Router& router, HttpServerOptions options);
  ~HttpServer();

  /// Binds and listens; false and `error` when the address cannot be used.
  bool listen(std::string* error);
  /// The bound port (valid after listen()).
  int port() const;
  /// Serves until stop() (or SIGINT/SIGTERM when `stop_on_signals`); blocks the caller, which
  /// becomes one of the worker threads.
  void run(bool stop_on_signals);
  /// Stops accepting and ends run(); safe from any thread.
  void stop();

 struct Impl;  ///< internal: the io_context, acceptor and settings

 private:
  std::unique_ptr<Impl> impl_;
};

/// Splits a request target into the decoded path and query parameters of `req`; false when an
/// escape is malformed.
bool parse_request_target(const std::string& target, HttpRequest& req);

}  // namespace dd::server
