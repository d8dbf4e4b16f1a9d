/*
 * Accepts loopback connections on one thread and serves each on a worker thread of its own, one
 * request per connection. serve() reads the request, records it, picks the first matching rule and
 * then drops the connection, answers from the rule, or forwards the request and passes the answer
 * back. The test thread changes rules and reads counts meanwhile, so mutex_ guards the rules, the
 * log, the upstream address and the worker list, while the stop and down flags are atomic. The
 * lock is not held during network traffic.
 */
#include "tests/support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "tests/support/server_process.h"

namespace dd::test {

namespace {

// A send may take only part of the data, so the rest is sent again from where it stopped.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
// test program.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The lambda takes unsigned char because tolower is undefined for negative char values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Request {
  std::string method, target, body;
  std::vector<std::string> headers;  // "Name: value", hop-by-hop ones left out
};

// Reads one request; false when the peer closed or sent something unreadable.
bool read_request(int fd, Request& out) {
  std::string data;
  char buffer[8192];
  std::size_t header_end = std::string::npos;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The 5 seconds apply to each wait, not to the whole request, so a slow sender that keeps
    // sending is not cut off.
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > (1u << 20)) return false;
  }
  const std::string head = data.substr(0, header_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  // "GET /a HTTP/1.1" splits at its first and last space into GET and /a. A line with a single
  // space has no separate target and is refused.
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  out.method = first.substr(0, sp1);
  out.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t length = 0;
  // line_end points at the CRLF before the header being read, hence the + 2; it becomes npos after
  // the last header and ends the loop.
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t next = head.find("\r\n", line_end + 2);
    const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    line_end = next;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(line.substr(0, colon));
    if (name == "content-length") length = std::stoul(line.substr(colon + 1));
    if (name == "host" || name == "content-length" || name == "connection" || name == "expect") continue;
    out.headers.push_back(line);
  }
  out.body = data.substr(header_end + 4);
  while (out.body.size() < length) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    out.body.append(buffer, static_cast<std::size_t>(n));
  }
  // Cuts off bytes beyond Content-Length that came in the same read. Without that header length is
  // 0 and the body becomes empty.
  out.body.resize(length);
  return true;
}

// `etag`: the server's ETag header, passed on (conditional writes need it); "" for none.
void reply(int fd, long status, const std::string& body, const std::string& etag = "") {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Proxy\r\nContent-Type: application/json\r\n" +
                     (etag.empty() ? std::string() : "ETag: " + etag + "\r\n") +
                     "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head + body);
}

}  // namespace

FaultProxy::FaultProxy(std::string upstream) : upstream_(std::move(upstream)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fault proxy: no socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below finds out which one, for
  // base_url().
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("fault proxy: cannot listen on loopback");
  socklen_t size = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Started last, because the new thread uses listen_fd_ at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FaultProxy::~FaultProxy() {
  // The flag must be set before the socket is shut down: the failing accept then sees it and
  // returns instead of trying again.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  // Once the acceptor has ended, no worker can be added, so the swap below catches them all.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, since a worker still inside serve() may need mutex_ to finish.
  for (std::thread& t : workers) t.join();
}

std::string FaultProxy::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FaultProxy::add_rule(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void FaultProxy::clear_rules() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

void FaultProxy::set_upstream(std::string upstream) {
  std::lock_guard lock(mutex_);
  upstream_ = std::move(upstream);
}

void FaultProxy::set_down(bool down) { down_ = down; }

int FaultProxy::count(std::string_view path_part) const {
  std::lock_guard lock(mutex_);
  // The search runs over "METHOD /path", so a part such as "GET /v1" also matches.
  return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const std::string& s) {
    return s.find(path_part) != std::string::npos;
  }));
}

std::vector<std::string> FaultProxy::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void FaultProxy::reset_counts() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void FaultProxy::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void FaultProxy::serve(int fd) {
  Request request;
  if (!read_request(fd, request)) return;
  const std::string path = request.target.substr(0, request.target.find('?'));
  std::string upstream;
  std::optional<FaultRule> answer;
  {
    // Matching and spending a use happen under one lock, so two requests at once cannot both take
    // the last use of a rule.
    std::lock_guard lock(mutex_);
    seen_.push_back(request.method + " " + path);
    upstream = upstream_;
    for (FaultRule& rule : rules_) {
      if (rule.times == 0 || path.find(rule.path_contains) == std::string::npos) continue;
      if (!rule.method.empty() && rule.method != request.method) continue;
      if (!rule.header_contains.empty() &&
          std::none_of(request.headers.begin(), request.headers.end(),
                       [&](const std::string& h) { return h.find(rule.header_contains) != std::string::npos; }))
        continue;
      if (rule.times > 0) --rule.times;
      // A copy, because clear_rules() may empty the list as soon as the lock is released.
      answer = rule;
      break;
    }
  }
  // Checked after the log and the rules, so a request dropped while down is still counted and
  // still uses up a matching rule.
  if (down_ || (answer && answer->fault == Fault::drop) || (!answer && upstream.empty())) return;
  if (answer && answer->fault == Fault::reply) {
    reply(fd, answer->status, answer->body);
    return;
  }
  const HttpReply forwarded = http_request(request.method, upstream + request.target, request.body, request.headers);
  // Only forward_then_reply gets here with a rule. The server's own answer is discarded, even when
  // forwarding failed.
  if (answer) {
    reply(fd, answer->status, answer->body);
    return;
  }
  if (forwarded.status == 0) return;  // the server is gone: so is the answer
  const auto etag = forwarded.headers.find("etag");
  reply(fd, forwarded.status, forwarded.body, etag == forwarded.headers.end() ? "" : etag->second);
}

}  // namespace dd::test
