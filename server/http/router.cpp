#include "server/http/router.h"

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
  routes_.push_back({std::move(method_or_star), std::move(path_prefix), std::move(handler)});
}

const Handler* Router::find(const std::string& method, const std::string& path) const {
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    if (r.method != "*" && r.method != method) continue;
    if (path.compare(0, r.prefix.size(), r.prefix) != 0) continue;
    if (!best || r.prefix.size() > best->prefix.size() ||
        (r.prefix.size() == best->prefix.size() && best->method == "*" && r.method != "*"))
      best = &r;
  }
  return best ? &best->handler : nullptr;
}

HttpResponse Router::dispatch(const HttpRequest& request) const {
  const Handler* h = find(request.method, request.path);
  if (!h) return json_error(404, "Not found");
  return (*h)(request);
}

HttpResponse json_error(int status, const std::string& text) {
  HttpResponse r;
  r.status = status;
  r.body = "{\n  \"error\" : " + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n}";
  return r;
}

}  // namespace dd::server
