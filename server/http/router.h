#pragma once
// The server's request and response types and the table that maps a method and a path prefix
// to the handler that answers it.

#include <functional>
#include <map>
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

/// Maps (method, path prefix) to a handler; the longest matching prefix wins, and for equal
/// prefixes a handler registered for the exact method beats one registered for "*".
/// Registration happens before the server starts; lookups are then read-only and thread-safe.
class Router {
 public:
  /// Registers `handler` for requests whose method is `method_or_star` ("*" = any method) and
  /// whose path starts with `path_prefix`.
  void add_prefix(std::string method_or_star, std::string path_prefix, Handler handler);
  /// The handler for `request`, or nullptr when no prefix matches.
  const Handler* find(const std::string& method, const std::string& path) const;
  /// Runs the matching handler; no match answers 404 with a JSON error body.
  HttpResponse dispatch(const HttpRequest& request) const;

 private:
  struct Route {
    std::string method;
    std::string prefix;
    Handler handler;
  };
  std::vector<Route> routes_;
};

/// A JSON error body `{"error" : "<text>"}` with status `status`, as the database service words it.
HttpResponse json_error(int status, const std::string& text);

}  // namespace dd::server
