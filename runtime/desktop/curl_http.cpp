// HTTP on the desktop: the platform's HttpClient over libcurl's multi interface.
#include "runtime/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "runtime/log/log.h"

namespace dd {
namespace {


// Each client constructor calls this; call_once keeps libcurl's process-wide setup to a single run
// even when clients are made on several threads.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The comparison is case-sensitive, so "get" is refused; send turns a refusal into a failed
// result.
bool is_known_method(const std::string& m) {
  return m == "GET" || m == "PUT" || m == "POST" || m == "PATCH" || m == "DELETE";
}

// Clamped to at least 1 ms because curl reads a timeout of 0 as its own default or as no limit:
// 2.5 s gives 2500, 0 s gives 1.
long to_ms(double seconds) { return static_cast<long>(std::lround(std::max(seconds, 0.001) * 1000.0)); }

}  // namespace

// The desktop client: libcurl's multi interface.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options);
  ~CurlHttpClient() override;
  HttpHandle send(HttpRequest request) override;
  std::vector<HttpResult> poll() override;
  void cancel(HttpHandle handle) override;
  std::size_t in_flight() const override;
  void wait(double timeout_s) override;
  void set_log_sink(HttpLogSink sink) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct CurlHttpClient::Impl {
  // State of one request. curl keeps raw pointers to this object and its error buffer, so it lives
  // on the heap and must not move while the easy handle exists.
  struct Transfer {
    HttpHandle handle = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string method;
    std::string body;
    std::string etag;
    // The body size and upload count last reported; poll compares them with the current values, so
    // an idle transfer yields no progress result.
    std::size_t reported_bytes = 0;
    std::size_t request_size = 0;
    curl_off_t up_now = 0, up_total = 0, up_reported = 0;
    bool too_large = false;
    bool stream = false;  // the body goes out in progress results as it arrives
    char error[CURL_ERROR_SIZE] = {};
    Impl* owner = nullptr;
  };

  HttpClientOptions options;
  CURLM* multi = nullptr;
  std::unordered_map<HttpHandle, std::unique_ptr<Transfer>> transfers;
  std::deque<HttpResult> early;  // results known before any transfer ran (bad requests)
  HttpLogSink log;

  // Runs inside curl_multi_perform, possibly many times per reply. With a limit of 1000 bytes and
  // 900 held, a piece of 200 is refused whole.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // A stream's body is bounded by what waits between two polls, not by its whole length.
    if (t->body.size() + n > t->owner->options.max_body_bytes) {
      // curl reports only a write error for this, so the flag lets poll name the real reason.
      t->too_large = true;
      return 0;  // makes curl abort the transfer
    }
    t->body.append(data, n);
    return n;
  }

  // Keeps the ETag header of the final reply (a new status line starts a new header block).
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") t->etag.clear();
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      // Header names are case-insensitive, so "ETag" and "etag" must both match.
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      if (name == "etag") {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // curl hands over the line with its CR LF, which must not become part of the tag.
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
          value.remove_suffix(1);
        t->etag = std::string(value);
      }
    }
    return n;
  }

  // Only notes the upload counts for poll to report; download progress is taken from the body's
  // size. Returning nonzero would abort the transfer.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t up_total, curl_off_t up_now) {
    auto* t = static_cast<Transfer*>(user);
    t->up_total = up_total;
    t->up_now = up_now;
    return 0;
  }

  // The easy handle leaves the multi handle before it is cleaned up, as libcurl requires. The
  // header list goes last because curl uses it without copying. Cleared pointers make a second
  // call harmless.
  void release(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    if (t.headers) {
      curl_slist_free_all(t.headers);
      t.headers = nullptr;
    }
  }

  // The error text must not carry the query string (it may hold an auth token).
  static std::string scrub(std::string text, const std::string& url) {
    std::size_t q = url.find_first_of("?#");
    if (q != std::string::npos) {
      const std::string query = url.substr(q);
      for (std::size_t pos; (pos = text.find(query)) != std::string::npos;) text.erase(pos, query.size());
    }
    return text;
  }

  HttpResult failure(HttpHandle handle, const std::string& url, const std::string& method,
                     const std::string& why) {
    return http_failure(handle, url, method, why, log);
  }
};

CurlHttpClient::CurlHttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  global_init_once();
  impl_->options = options;
  impl_->multi = curl_multi_init();
  curl_multi_setopt(impl_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_host_connections);
  // Room for idle connections to be reused: a host limit of 6 keeps up to 12, a limit of 2 keeps
  // 8.
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, std::max(8L, options.max_host_connections * 2));
}

CurlHttpClient::~CurlHttpClient() {
  // Transfers are released while the multi handle still exists, since release removes each one
  // from it. Requests still running end without a result.
  for (auto& [handle, t] : impl_->transfers) impl_->release(*t);
  impl_->transfers.clear();
  curl_multi_cleanup(impl_->multi);
}

// Does no network work itself: it sets up the transfer and hands it to the multi handle, which
// poll drives. Failures found here also go through the early queue, so the caller has the handle
// before its result arrives.
HttpHandle CurlHttpClient::send(HttpRequest request) {
  const HttpHandle handle = next_http_handle();
  Impl& im = *impl_;
  if (!is_known_method(request.method)) {
    im.early.push_back(im.failure(handle, request.url, request.method,
                                  "unsupported method \"" + request.method + "\""));
    return handle;
  }
  if (request.url.empty()) {
    im.early.push_back(im.failure(handle, request.url, request.method, "empty URL"));
    return handle;
  }

  auto t = std::make_unique<Impl::Transfer>();
  t->handle = handle;
  t->url = request.url;
  t->method = request.method;
  t->request_size = request.body.size();
  t->owner = &im;
  CURL* e = curl_easy_init();
  t->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // Other schemes that libcurl supports, such as file, are refused.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, to_ms(im.options.connect_timeout_s));
  // A request's own timeout wins if positive; zero or less takes the default from the options.
  const double total = request.timeout_s > 0 ? request.timeout_s : im.options.default_timeout_s;
  t->stream = request.stream;
  if (request.stream) {
    // A stream lasts as long as it brings something: keep-alives come well within a minute.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Replaces the total time limit: the stream is dropped after this many seconds below 1 byte
    // per second. A timeout of 30 gives 60, one of 120 stays 120.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(60.0, total)));
  } else {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, to_ms(total));
  }
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  // Lets poll get back from curl's easy handle to this Transfer.
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  if (im.options.report_progress) {
    // curl leaves the progress callback uncalled unless this is switched to 0.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  }

  if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // The fields set below make curl send a POST; this replaces only the verb, so PUT and PATCH
    // bodies travel the same way. A DELETE with an empty body gets no fields at all.
    if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
        request.method == "PATCH") {
      // The size must come before the copy: curl then copies exactly that many bytes, including
      // zero bytes, instead of stopping at the first one.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
  }
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // curl takes "Name:" as an order to drop the header; "Name;" sends it with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    has_content_type = has_content_type || lower == "content-type";
  }
  // curl would otherwise label a body as a form; an unlabelled body stays unlabelled.
  if (!has_content_type && request.method != "GET") t->headers = curl_slist_append(t->headers, "Content-Type:");
  // Drops "Expect: 100-continue", which would make larger uploads wait for the server's go-ahead.
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  CURLMcode mc = curl_multi_add_handle(im.multi, e);
  if (mc != CURLM_OK) {
    // The transfer never reaches the map, so its curl objects are freed here and the failure waits
    // for the next poll.
    im.release(*t);
    im.early.push_back(im.failure(handle, request.url, request.method, curl_multi_strerror(mc)));
    return handle;
  }
  // Moving the unique_ptr leaves the Transfer where it is, so the pointers given to curl stay
  // valid.
  im.transfers.emplace(handle, std::move(t));
  return handle;
}

// Drives all transfers without blocking, so it must be called regularly. Results come in order:
// early failures, finished transfers, stream pieces, then progress.
std::vector<HttpResult> CurlHttpClient::poll() {
  Impl& im = *impl_;
  std::vector<HttpResult> out;
  while (!im.early.empty()) {
    out.push_back(std::move(im.early.front()));
    im.early.pop_front();
  }
  int running = 0;
  curl_multi_perform(im.multi, &running);

  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(im.multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Impl::Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (!t) continue;
    // Copied out at once, because removing the easy handle invalidates msg.
    const CURLcode code = msg->data.result;
    HttpResult r;
    // CURLE_OK means a reply arrived, whatever its status: a 404 is also a complete transfer, with
    // its code in http_status.
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      r.handle = t->handle;
      r.transfer = HttpTransfer::complete;
      r.http_status = static_cast<int>(status);
      // For a stream this is only what came since the last progress result, not the whole reply.
      r.body = std::move(t->body);
      r.etag = std::move(t->etag);
      r.url = t->url;
    } else {
      std::string why = t->too_large ? "reply too large" : curl_easy_strerror(code);
      // Adds curl's detailed message, if it wrote one; scrub then removes the query, which curl
      // may quote.
      if (!t->too_large && t->error[0]) why += std::string(" (") + t->error + ")";
      r = im.failure(t->handle, t->url, t->method, Impl::scrub(why, t->url));
    }
    r.upload_total = static_cast<std::int64_t>(t->request_size);
    // A completed request counts as fully sent even if the progress callback is off; a failed one
    // shows the last count noted.
    r.upload_sent = code == CURLE_OK ? r.upload_total : static_cast<std::int64_t>(t->up_now);
    // Kept aside because erasing the map entry destroys the Transfer.
    const HttpHandle h = t->handle;
    im.release(*t);
    im.transfers.erase(h);
    out.push_back(std::move(r));
  }

  // Finished transfers have already left the map, so their last bytes are not delivered twice.
  for (auto& [handle, t] : im.transfers) {
    if (!t->stream || t->body.empty()) continue;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    HttpResult r;
    r.handle = handle;
    r.transfer = HttpTransfer::progress;
    r.http_status = static_cast<int>(status);
    r.body = std::move(t->body);
    // A moved-from string has no guaranteed content; on_body must start again from an empty one to
    // measure what waits between polls.
    t->body.clear();
    r.url = t->url;
    out.push_back(std::move(r));
  }
  if (im.options.report_progress) {
    for (auto& [handle, t] : im.transfers) {
      if (t->stream) continue;
      // These results carry counts but no body, which keeps collecting until the transfer
      // completes.
      if (t->body.size() != t->reported_bytes || t->up_now != t->up_reported) {
        t->reported_bytes = t->body.size();
        t->up_reported = t->up_now;
        HttpResult r;
        r.handle = handle;
        r.transfer = HttpTransfer::progress;
        r.url = t->url;
        r.upload_sent = static_cast<std::int64_t>(t->up_now);
        r.upload_total = static_cast<std::int64_t>(t->up_total);
        out.push_back(std::move(r));
      }
    }
  }
  return out;
}

// No result follows for this handle, not even an early failure still in the queue. Unknown or
// already finished handles are ignored.
void CurlHttpClient::cancel(HttpHandle handle) {
  Impl& im = *impl_;
  auto it = im.transfers.find(handle);
  if (it != im.transfers.end()) {
    im.release(*it->second);
    im.transfers.erase(it);
  }
  im.early.erase(std::remove_if(im.early.begin(), im.early.end(),
                                [&](const HttpResult& r) { return r.handle == handle; }),
                 im.early.end());
}

// Counts early failures too, so a caller polling until this is 0 also collects them.
std::size_t CurlHttpClient::in_flight() const { return impl_->transfers.size() + impl_->early.size(); }

void CurlHttpClient::wait(double timeout_s) {
  // A result is already waiting for poll, so sleeping would only delay it.
  if (!impl_->early.empty()) return;
  // Returns sooner when a socket has something to do; 0.25 s becomes 250 ms, and negative times
  // become 0.
  curl_multi_poll(impl_->multi, nullptr, 0, static_cast<int>(std::max(0.0, timeout_s) * 1000.0), nullptr);
}

void CurlHttpClient::set_log_sink(HttpLogSink sink) { impl_->log = std::move(sink); }

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options) {
  return std::make_unique<CurlHttpClient>(options);
}

}  // namespace dd
