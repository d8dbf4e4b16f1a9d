#pragma once
// The asynchronous HTTP client a platform gives the runtime, driven from the game thread: libcurl's
// multi interface on the desktop (runtime/desktop/), the browser's fetch in the browser build
// (runtime/web/). Times are seconds, sizes bytes.
//
// No threads: send() queues a transfer and returns its handle at once; poll(), called once per
// frame, moves every transfer forward without blocking and hands out the results that arrived
// since the previous poll. Connections are kept alive and reused between requests to one host.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dd {

/// Identifies one request for the whole run; handles start at 1 and never repeat.
using HttpHandle = std::int64_t;

/// State of a transfer as reported in a result.
enum class HttpTransfer { progress, complete, failed };

/// One request. method: GET, PUT, POST, PATCH or DELETE (upper case); headers are sent as given.
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double timeout_s = 30;  ///< total time for the whole transfer, seconds; <= 0 means the client default
  /// A reply that goes on (an event stream): its body is handed out as it arrives, in progress
  /// results that carry the bytes since the previous one and the status; no total time, but a
  /// transfer that brings nothing for `timeout_s` (at least 60 s) fails.
  bool stream = false;
};

/// One result. complete: the server answered (any status, body is its reply). failed: no answer
/// (refused, time-out, DNS, bad URL); http_status is 0 and error is a short text without the
/// query string of the URL. progress: with report_progress (body empty), or for a stream (body
/// the bytes that arrived since the previous result, http_status the reply's).
struct HttpResult {
  HttpHandle handle = 0;
  HttpTransfer transfer = HttpTransfer::failed;
  int http_status = 0;
  std::string body;
  std::string url;    ///< the request's URL as sent (callers may need it to match replies)
  std::string etag;   ///< the reply's ETag header ("" when it sent none); conditional writes use it
  std::string error;  ///< empty unless transfer == failed
  std::int64_t upload_sent = 0;   ///< request body bytes sent so far (progress and final results)
  std::int64_t upload_total = 0;  ///< request body size in bytes
};

/// Client settings; every time is in seconds.
struct HttpClientOptions {
  double connect_timeout_s = 5;       ///< a host that does not accept within this fails the request
  double default_timeout_s = 30;      ///< total time when a request gives none
  std::size_t max_body_bytes = 64u << 20;  ///< a reply larger than this fails ("reply too large")
  bool report_progress = false;       ///< also hand out progress results while bodies arrive
  long max_host_connections = 6;      ///< parallel connections to one host (as browsers do); more requests wait
};

/// Log line sink: one line with the category "NET: " already in front.
using HttpLogSink = std::function<void(const std::string& line)>;

/// scheme://host[:port]/path of a URL, without user info, query or fragment: what may be logged.
std::string http_loggable_url(std::string_view url);
/// A failed result for a request, after its "NET: ... failed: why" line (loggable URL) went to
/// `log` (or the runtime log when empty). For HTTP clients.
HttpResult http_failure(HttpHandle handle, const std::string& url, const std::string& method, const std::string& why,
                        const HttpLogSink& log);
/// The next request handle of the process (for HTTP clients): 1 first, never repeated.
HttpHandle next_http_handle();

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  /// Starts a request and returns its handle at once. A request that cannot start (unknown
  /// method, empty URL) still gets a handle; its failed result arrives with the next poll().
  virtual HttpHandle send(HttpRequest request) = 0;
  /// Advances every transfer without blocking; returns the results that arrived since the last
  /// call, in arrival order. Each request yields exactly one complete or failed result.
  virtual std::vector<HttpResult> poll() = 0;
  /// Drops a request: its result is never handed out. Unknown or finished handles are ignored.
  virtual void cancel(HttpHandle handle) = 0;
  /// Requests started and not yet handed out by poll() (cancelled ones not counted).
  virtual std::size_t in_flight() const = 0;
  /// Waits up to timeout_s for socket activity (for tests and tools that have no frame loop;
  /// returns at once where the platform cannot block).
  virtual void wait(double timeout_s) = 0;
  /// Replaces the log sink (default: the runtime log, log_line).
  virtual void set_log_sink(HttpLogSink sink) = 0;
};

/// The platform's HTTP client; the platform library a build links defines it.
std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options = {});

}  // namespace dd
