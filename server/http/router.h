#pragma once
// The server's request and response types and the table that maps a method and a path prefix
// to the handler that answers it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dd::server {

/// One HTTP request as handlers see it; the transport has already read the whole body.
struct HttpRequest {
  std::string method;                               ///< upper case: GET, PUT, POST, PATCH, DELETE, ...
  std::string path;                                 ///< percent-decoded once, without the query
  std::multimap<std::string, std::string> query;    ///< names and values, percent-decoded once
  std::map<std::string, std::string> headers;       ///< names in lower case
  std::string body;
  std::string peer;                                 ///< "address:port" of the client
  std::string target;                               ///< request target as received (still encoded, with query)

  /// First value of query parameter `name`, or nullptr.
  const std::string* param(const std::string& name) const;
  /// Value of header `lower_case_name`, or nullptr.
  const std::string* header(const std::string& lower_case_name) const;
};

/// What a handler answers; the transport adds Content-Length, Connection and the common headers.
struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  ///< extra headers, sent as given
};

/// Answers one request. Handlers run on the server's worker threads and must be thread-safe.
using Handler = std::function<HttpResponse(const HttpRequest&)>;

/// An answer that goes on: an event stream whose body is written piece by piece. Every method
/// may be called from any thread.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  /// Queues `bytes` for the client, in call order; false when the stream has ended, or when the
  /// client reads so slowly that more than the backlog limit waits unsent after the first piece
  /// (the stream then ends).
  virtual bool write(std::string bytes) = 0;
  /// Ends the stream once what is queued has gone out, and closes the connection.
  virtual void end() = 0;
  /// True once the stream has ended: by end(), a full backlog, or the client going away.
  virtual bool ended() const = 0;
};

/// Where a handler that answers later sends its answer. All may be called from any thread.
struct Replier {
  /// Sends the answer; called exactly once.
  std::function<void(HttpResponse)> send;
  /// Runs `work` on a thread that may wait for the disk (never a connection's I/O thread).
  std::function<void(std::function<void()>)> may_wait;
  /// Runs `work` on the connection's I/O thread (it must not wait).
  std::function<void(std::function<void()>)> on_io;
  /// Instead of send: answers with `head` (status and headers; its body is ignored) and then a
  /// body that goes on until the stream ends. Called at most once, and never with send.
  std::function<std::shared_ptr<StreamSink>(HttpResponse head)> stream;
};
/// Starts answering one request and returns at once; runs on a connection's I/O thread, so it
/// must not wait for the disk: what may wait goes through `reply.may_wait`.
using AsyncHandler = std::function<void(const HttpRequest&, Replier reply)>;

/// Maps (method, path prefix) to a handler; the longest matching prefix wins, and for equal
/// prefixes a handler registered for the exact method beats one registered for "*".
/// Registration happens before the server starts; lookups are then read-only and thread-safe.
class Router {
 public:
  /// Registers `handler` for requests whose method is `method_or_star` ("*" = any method) and
  /// whose path starts with `path_prefix`.
  void add_prefix(std::string method_or_star, std::string path_prefix, Handler handler);
  /// The same for a handler that answers later; it is called on the I/O thread.
  void add_prefix_async(std::string method_or_star, std::string path_prefix, AsyncHandler handler);

  struct Route {
    std::string method;
    std::string prefix;
    Handler handler;     ///< one of the two is set
    AsyncHandler async;
  };
  /// The route for `request`, or nullptr when no prefix matches.
  const Route* find(const std::string& method, const std::string& path) const;
  /// Runs the matching handler and waits for its answer; no match answers 404 with a JSON error body.
  HttpResponse dispatch(const HttpRequest& request) const;

 private:
  std::vector<Route> routes_;
};

/// A JSON error body `{"error" : "<text>"}` with status `status`, as the database service words it.
HttpResponse json_error(int status, const std::string& text);

}  // namespace dd::server
