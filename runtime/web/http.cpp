// HTTP in the browser: the platform's HttpClient over the page's fetch. Replies are
// collected by the page and handed out by poll(); the browser sets how many connections run.
#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "runtime/log/log.h"
#include "runtime/net/http.h"

namespace dd {
namespace {

// clang-format off
EM_JS(void, js_fetch, (double id, const char* method, const char* url, const char* headers, const char* body,
                       int body_len, double timeout_s, int stream), {
  Module.dd.fetch(id, UTF8ToString(method), UTF8ToString(url), UTF8ToString(headers), body, body_len, timeout_s,
                  stream != 0);
});
EM_JS(void, js_cancel, (double id), { Module.dd.cancel(id); });
EM_JS(int, js_reply_count, (), { return Module.dd.replies.length; });
// The oldest reply's id, status, body size and whether more follows (a stream's piece); its
// error text is copied into error (cap bytes).
EM_JS(double, js_reply_head, (int* status, int* size, int* partial, char* error, int cap), {
  var r = Module.dd.replies[0];
  HEAP32[status >> 2] = r.status;
  HEAP32[size >> 2] = r.body.length;
  HEAP32[partial >> 2] = r.partial ? 1 : 0;
  stringToUTF8(r.error, error, cap);
  return r.id;
});
// Copies the oldest reply's body into out and drops the reply.
EM_JS(void, js_reply_take, (char* out), {
  var r = Module.dd.replies.shift();
  HEAPU8.set(r.body, out);
});
// clang-format on


// Replies arrive in one queue for every client of the page; each client takes its own.
struct Reply {
  HttpHandle handle = 0;
  int status = 0;
  bool partial = false;  // a piece of a stream's body; the transfer goes on
  std::string body, error;
};
std::deque<Reply>& replies() {  // in arrival order
  static std::deque<Reply> all;
  return all;
}
std::unordered_set<HttpHandle>& cancelled() {  // their replies are dropped when they arrive
  static std::unordered_set<HttpHandle> all;
  return all;
}

void collect_replies() {
  while (js_reply_count() > 0) {
    Reply r;
    int size = 0, partial = 0;
    char error[256] = {};
    r.handle = static_cast<HttpHandle>(js_reply_head(&r.status, &size, &partial, error, sizeof error));
    r.partial = partial != 0;
    r.body.assign(static_cast<std::size_t>(size), '\0');
    js_reply_take(r.body.data());
    r.error = error;
    if (cancelled().erase(r.handle) == 0) replies().push_back(std::move(r));
  }
}

bool is_known_method(const std::string& m) {
  return m == "GET" || m == "PUT" || m == "POST" || m == "PATCH" || m == "DELETE";
}

}  // namespace

// The browser client: the page's fetch, whose replies the page queues between frames.
class FetchHttpClient final : public HttpClient {
 public:
  explicit FetchHttpClient(HttpClientOptions options);
  ~FetchHttpClient() override;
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

struct FetchHttpClient::Impl {
  struct Transfer {
    std::string url, method;
    std::int64_t request_size = 0;
  };
  HttpClientOptions options;
  std::unordered_map<HttpHandle, Transfer> transfers;
  std::deque<HttpResult> early;  // results known before anything was sent (bad requests)
  HttpLogSink log;

  HttpResult failure(HttpHandle handle, const std::string& url, const std::string& method, const std::string& why) {
    return http_failure(handle, url, method, why, log);
  }
};

FetchHttpClient::FetchHttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) { impl_->options = options; }

FetchHttpClient::~FetchHttpClient() {
  for (const auto& [handle, t] : impl_->transfers) {
    js_cancel(static_cast<double>(handle));
    cancelled().insert(handle);
  }
}

HttpHandle FetchHttpClient::send(HttpRequest request) {
  const HttpHandle handle = next_http_handle();
  Impl& im = *impl_;
  if (!is_known_method(request.method)) {
    im.early.push_back(im.failure(handle, request.url, request.method, "unsupported method \"" + request.method + "\""));
    return handle;
  }
  if (request.url.empty()) {
    im.early.push_back(im.failure(handle, request.url, request.method, "empty URL"));
    return handle;
  }
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : request.headers) headers[name] = value;
  const double total = request.timeout_s > 0 ? request.timeout_s : im.options.default_timeout_s;
  js_fetch(static_cast<double>(handle), request.method.c_str(), request.url.c_str(), headers.dump().c_str(),
           request.body.data(), static_cast<int>(request.body.size()), total, request.stream ? 1 : 0);
  im.transfers[handle] = Impl::Transfer{request.url, request.method, static_cast<std::int64_t>(request.body.size())};
  return handle;
}

std::vector<HttpResult> FetchHttpClient::poll() {
  Impl& im = *impl_;
  std::vector<HttpResult> out(std::make_move_iterator(im.early.begin()), std::make_move_iterator(im.early.end()));
  im.early.clear();
  collect_replies();
  for (auto it = replies().begin(); it != replies().end();) {
    auto mine = im.transfers.find(it->handle);
    if (mine == im.transfers.end()) {
      ++it;
      continue;
    }
    const HttpHandle handle = it->handle;
    const Impl::Transfer t = mine->second;
    Reply reply = std::move(*it);
    it = replies().erase(it);
    if (reply.partial) {
      HttpResult piece;
      piece.handle = handle;
      piece.transfer = HttpTransfer::progress;
      piece.http_status = reply.status;
      piece.body = std::move(reply.body);
      piece.url = t.url;
      out.push_back(std::move(piece));
      continue;
    }
    im.transfers.erase(mine);
    HttpResult r;
    if (reply.status == 0) {
      r = im.failure(handle, t.url, t.method, reply.error);
    } else if (reply.body.size() > im.options.max_body_bytes) {
      r = im.failure(handle, t.url, t.method, "reply too large");
    } else {
      r.handle = handle;
      r.transfer = HttpTransfer::complete;
      r.http_status = reply.status;
      r.body = std::move(reply.body);
      r.url = t.url;
      r.upload_sent = t.request_size;
    }
    r.upload_total = t.request_size;
    out.push_back(std::move(r));
  }
  return out;
}

void FetchHttpClient::cancel(HttpHandle handle) {
  if (impl_->transfers.erase(handle) > 0) {
    js_cancel(static_cast<double>(handle));
    cancelled().insert(handle);
  }
  impl_->early.erase(std::remove_if(impl_->early.begin(), impl_->early.end(),
                                    [&](const HttpResult& r) { return r.handle == handle; }),
                     impl_->early.end());
}

std::size_t FetchHttpClient::in_flight() const { return impl_->transfers.size() + impl_->early.size(); }

void FetchHttpClient::wait(double) {}  // the page cannot block; replies arrive between frames

void FetchHttpClient::set_log_sink(HttpLogSink sink) { impl_->log = std::move(sink); }

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options) {
  return std::make_unique<FetchHttpClient>(options);
}

}  // namespace dd
