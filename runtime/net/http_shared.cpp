// Shared by every HTTP client (libcurl on the desktop, fetch in the browser): what of a URL may
// be logged, and a failed result with its log line.
#include "runtime/net/http.h"

#include <atomic>

#include "runtime/log/log.h"

namespace dd {

HttpHandle next_http_handle() {
  static std::atomic<HttpHandle> next{1};
  return next.fetch_add(1);
}

std::string http_loggable_url(std::string_view url) {
  std::size_t cut = url.find_first_of("?#");
  std::string_view head = url.substr(0, cut);
  // Drop user information (user:password@) from the authority.
  std::size_t scheme_end = head.find("://");
  std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t path_start = head.find('/', authority);
  std::string_view auth_part = head.substr(authority, path_start == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : path_start - authority);
  std::size_t at = auth_part.rfind('@');
  if (at == std::string_view::npos) return std::string(head);
  std::string out(head.substr(0, authority));
  out.append(auth_part.substr(at + 1));
  if (path_start != std::string_view::npos) out.append(head.substr(path_start));
  return out;
}

HttpResult http_failure(HttpHandle handle, const std::string& url, const std::string& method, const std::string& why,
                        const HttpLogSink& log) {
  const std::string line =
      "NET: request " + std::to_string(handle) + " " + method + " " + http_loggable_url(url) + " failed: " + why;
  if (log) log(line);
  else log_line(line);
  HttpResult r;
  r.handle = handle;
  r.transfer = HttpTransfer::failed;
  r.url = url;
  r.error = why;
  return r;
}

}  // namespace dd
