/*
 * Chooses a handler by scanning the registered routes and can run it to completion for a caller
 * that wants a plain return value. Direct handlers simply return; asynchronous ones receive a
 * Replier whose send stores the answer and wakes the blocked caller.
 */
#include "server/http/router.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

namespace dd::server {

const std::string* HttpRequest::param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? nullptr : &it->second;
}

const std::string* HttpRequest::header(const std::string& lower_case_name) const {
  auto it = headers.find(lower_case_name);
  return it == headers.end() ? nullptr : &it->second;
}

void Router::add_prefix(std::string method_or_star, std::string path_prefix, Handler handler) {
  routes_.push_back({std::move(method_or_star), std::move(path_prefix), std::move(handler), {}});
}

void Router::add_prefix_async(std::string method_or_star, std::string path_prefix, AsyncHandler handler) {
  routes_.push_back({std::move(method_or_star), std::move(path_prefix), {}, std::move(handler)});
}

const Router::Route* Router::find(const std::string& method, const std::string& path) const {
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    if (r.method != "*" && r.method != method) continue;
    if (path.compare(0, r.prefix.size(), r.prefix) != 0) continue;
    // A longer prefix wins even over an exact method: for GET /a/b, "*" with /a/ beats GET with /.
    // Routes equal in both prefix and kind of method keep the one registered first.
    if (!best || r.prefix.size() > best->prefix.size() ||
        (r.prefix.size() == best->prefix.size() && best->method == "*" && r.method != "*"))
      best = &r;
  }
  return best;
}

HttpResponse Router::dispatch(const HttpRequest& request) const {
  const Route* route = find(request.method, request.path);
  if (!route) return json_error(404, "Not found");
  if (route->handler) return route->handler(request);
  // An asynchronous handler, waited for: what it would run elsewhere runs on a thread of its own.
  std::mutex mutex;
  std::condition_variable signal;
  std::optional<HttpResponse> answer;
  Replier reply;
  // Captures dispatch's locals by reference, which works because dispatch stays blocked until an
  // answer is stored. Notifying under the mutex keeps it from returning before notify_one is done.
  reply.send = [&](HttpResponse res) {
    std::lock_guard lock(mutex);
    answer = std::move(res);
    signal.notify_one();
  };
  reply.may_wait = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  reply.on_io = [](std::function<void()> work) { work(); };
  route->async(request, reply);
  // Locked only after the handler returns, since a handler may call send on this very thread; the
  // predicate then finds the answer and skips the wait.
  std::unique_lock lock(mutex);
  signal.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

HttpResponse json_error(int status, const std::string& text) {
  HttpResponse r;
  r.status = status;
  // The replace mode substitutes invalid UTF-8 in the text, where the default mode would throw.
  r.body = "{\n  \"error\" : " + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n}";
  return r;
}

}  // namespace dd::server
