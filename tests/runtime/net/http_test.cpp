/*
 * Runs the HTTP client against a real loopback server and checks what its caller sees: send
 * returns a handle at once, and poll later hands out results under that handle, failures included.
 * The server answers on its own threads and records each client's source port, which lets tests
 * count connections. One mutex guards what those threads share with the test. Tests that need a
 * server declare it before the client, so the client is destroyed first.
 */
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/net/http.h"

namespace dd {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback HTTP server on a free port, run on its own threads for the length of a test.
class TestServer {
 public:
  // Routes are registered before the listening thread starts, and the constructor returns only
  // once the server is running, so a test can send straight away.
  TestServer() {
    // A kept-alive connection occupies a worker thread while it stays open, so the pool is far
    // larger than the few connections a test opens.
    server_.new_task_queue = [] { return new httplib::ThreadPool(48); };
    server_.set_keep_alive_timeout(2);
    // A low limit would make the server close connections after some requests; the client would
    // reconnect from new ports and the connection counts would be wrong.
    server_.set_keep_alive_max_count(100000);
    server_.set_tcp_nodelay(true);
    // Replies with what arrived, so a test can compare one string. A PUT to /echo?i=3 with body x
    // and X-Test: yes gives "PUT /echo 3 [x] X-Test=yes"; an empty body still shows as [].
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on several pool threads at once. The port identifies the connection, so a
        // reused connection adds nothing to the set.
        std::lock_guard lock(mutex_);
        ports_.insert(req.remote_port);
      }
      std::string reply = req.method + " " + req.path;
      if (req.has_param("i")) reply += " " + req.get_param_value("i");
      reply += " [" + req.body + "]";
      if (req.has_header("X-Test")) reply += " X-Test=" + req.get_header_value("X-Test");
      res.set_content(reply, "text/plain");
    };
    server_.Get("/echo", echo);
    server_.Put("/echo", echo);
    server_.Post("/echo", echo);
    server_.Patch("/echo", echo);
    server_.Delete("/echo", echo);
    // Returns only the byte count, so a large upload is not sent back.
    server_.Put("/sink", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server_.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(R"({"error":"boom"})", "application/json");
    });
    // Holds its reply for 5 s, well past the 0.5 s time-out of the request sent to it, or until
    // the server is being destroyed. Waiting releases the mutex, so other handlers and the
    // destructor can still take it.
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      release_.wait_for(lock, std::chrono::seconds(5), [this] { return stopping_; });
      res.set_content("late", "text/plain");
    });
    // Binding here, before the thread exists, makes the port known to url() and lets a failure be
    // thrown with no thread to clean up.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server found no free loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!server_.is_running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the process, so the thread is stopped and joined here first.
    if (!server_.is_running()) {
      server_.stop();
      thread_.join();
      throw std::runtime_error("the test server did not start listening within 30 s");
    }
  }
  // The flag is set under the mutex so that a /slow handler cannot miss the wake-up between
  // testing it and going to sleep. Waking those handlers before stopping keeps the join from
  // waiting out their 5 s.
  ~TestServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    release_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy, since handlers may still be inserting while the test reads.
  std::set<int> client_ports() {
    std::lock_guard lock(mutex_);
    return ports_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards stopping_ and ports_. port_ needs no lock: it is set before the listening thread starts
  // and not changed afterwards.
  std::mutex mutex_;
  std::condition_variable release_;
  bool stopping_ = false;
  std::set<int> ports_;
};

// Polls like the frame loop until `count` results arrived or the deadline passed.
std::map<HttpHandle, HttpResult> collect(HttpClient& client, std::size_t count, double max_s = 10) {
  std::map<HttpHandle, HttpResult> results;
  const auto deadline = Clock::now() + std::chrono::duration<double>(max_s);
  // On a time-out the map comes back short rather than failing here, so callers check its size or
  // look for their handle.
  while (results.size() < count && Clock::now() < deadline) {
    for (HttpResult& r : client.poll()) {
      // emplace would silently keep the first result, so a duplicate has to be caught before it.
      EXPECT_EQ(results.count(r.handle), 0u) << "a second result for handle " << r.handle;
      results.emplace(r.handle, std::move(r));
    }
    client.wait(0.02);
  }
  return results;
}

// A loopback port with nothing listening on it. The socket stays bound (without listening) for
// the holder's life, so that no server started by a test running alongside can take the port.
class ClosedPort {
 public:
  // The port is left at zero in the address, which asks the system for a free one; getsockname
  // then reads which was given. Since listen is not called, connections to it are refused.
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot reserve a loopback port");
    port_ = ntohs(addr.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(HttpClient, ManyConcurrentRequestsAllArriveWithTheirOwnBodies) {
  TestServer server;
  const auto made = make_http_client();
  HttpClient& client = *made;
  std::map<HttpHandle, int> sent;
  for (int i = 0; i < 200; ++i) {
    sent[client.send({"GET", server.url("/echo?i=" + std::to_string(i)), {}, "", 10})] = i;
  }
  EXPECT_EQ(client.in_flight(), 200u);
  auto results = collect(client, 200);
  ASSERT_EQ(results.size(), 200u);
  for (const auto& [handle, i] : sent) {
    const HttpResult& r = results.at(handle);
    EXPECT_EQ(r.transfer, HttpTransfer::complete);
    EXPECT_EQ(r.http_status, 200);
    // The number travels in the query and returns in the body, so a reply filed under the wrong
    // handle shows up: request 7 must read "GET /echo 7 []".
    EXPECT_EQ(r.body, "GET /echo " + std::to_string(i) + " []");
  }
  EXPECT_EQ(client.in_flight(), 0u);
  EXPECT_LE(server.client_ports().size(), 6u) << "connections are capped per host and reused";
}

TEST(HttpClient, SendsEveryMethodWithItsHeadersAndBody) {
  TestServer server;
  const auto made = make_http_client();
  HttpClient& client = *made;
  struct Case {
    const char* method;
    const char* body;
    const char* reply;
  };
  const Case cases[] = {
      {"GET", "", "GET /echo [] X-Test=yes"},
      {"PUT", R"({"a":1})", R"(PUT /echo [{"a":1}] X-Test=yes)"},
      {"POST", "grant_type=x", "POST /echo [grant_type=x] X-Test=yes"},
      {"POST", "", "POST /echo [] X-Test=yes"},
      {"PATCH", R"({"b":2})", R"(PATCH /echo [{"b":2}] X-Test=yes)"},
      {"DELETE", "", "DELETE /echo [] X-Test=yes"},
  };
  std::vector<HttpHandle> handles;
  for (const Case& c : cases) {
    handles.push_back(client.send({c.method, server.url("/echo"), {{"X-Test", "yes"}}, c.body, 5}));
  }
  auto results = collect(client, handles.size());
  // Replies may arrive in a different order than they were sent, so each is looked up by its
  // handle and matched to the case at the same index.
  for (std::size_t i = 0; i < handles.size(); ++i) {
    ASSERT_TRUE(results.count(handles[i])) << cases[i].method;
    EXPECT_EQ(results[handles[i]].http_status, 200) << cases[i].method;
    EXPECT_EQ(results[handles[i]].body, cases[i].reply) << cases[i].method;
  }
}

TEST(HttpClient, SequentialRequestsReuseOneConnection) {
  TestServer server;
  const auto made = make_http_client();
  HttpClient& client = *made;
  for (int i = 0; i < 5; ++i) {
    HttpHandle h = client.send({"GET", server.url("/echo"), {}, "", 5});
    // Waiting for each reply before the next send leaves the connection idle, so five requests
    // should show one source port.
    auto results = collect(client, 1);
    ASSERT_EQ(results.count(h), 1u);
  }
  EXPECT_EQ(server.client_ports().size(), 1u);
}

TEST(HttpClient, FailuresArriveAsResults) {
  TestServer server;
  ClosedPort closed;
  HttpClientOptions options;
  options.connect_timeout_s = 1;
  const auto made = make_http_client(options);
  HttpClient& client = *made;
  std::vector<std::string> log;
  // Set before the first send, so that lines logged while sending are caught too.
  client.set_log_sink([&](const std::string& line) { log.push_back(line); });

  // Added to the refused, timed-out and unresolvable addresses; the checks below look for it in
  // error texts and log lines.
  const std::string secret = "?auth=SECRET-TOKEN&print=silent";
  const HttpHandle refused =
      client.send({"GET", "http://127.0.0.1:" + std::to_string(closed.port()) + "/db/x.json" + secret, {}, "", 5});
  const HttpHandle timed_out = client.send({"GET", server.url("/slow" + secret), {}, "", 0.5});
  const HttpHandle server_error = client.send({"GET", server.url("/fail"), {}, "", 5});
  // An unknown method and a scheme other than HTTP still get a handle; their failure comes through
  // poll like a network error, so callers have one path to handle.
  const HttpHandle bad_method = client.send({"FETCH", server.url("/echo"), {}, "", 5});
  const HttpHandle bad_scheme = client.send({"GET", "file:///etc/passwd", {}, "", 5});
  const HttpHandle no_host = client.send({"GET", "http://no-such-host.invalid/x" + secret, {}, "", 2});

  const auto start = Clock::now();
  auto results = collect(client, 6);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(results.size(), 6u);
  // The bound lies above the 2 s allowed for the unknown host and below the 5 s that /slow holds
  // its reply, so waiting for the late reply would fail it.
  EXPECT_LT(took, 4.0) << "a request never waits past its time-out";

  for (HttpHandle h : {refused, timed_out, bad_method, bad_scheme, no_host}) {
    const HttpResult& r = results.at(h);
    EXPECT_EQ(r.transfer, HttpTransfer::failed) << r.url;
    EXPECT_EQ(r.http_status, 0) << r.url;
    EXPECT_FALSE(r.error.empty()) << r.url;
    EXPECT_EQ(r.error.find("SECRET"), std::string::npos) << r.error;
  }
  // A reply with an error status is still a completed transfer: status and body are passed on.
  // Only requests without a reply count as failed, with status 0.
  EXPECT_EQ(results.at(server_error).transfer, HttpTransfer::complete);
  EXPECT_EQ(results.at(server_error).http_status, 500);
  EXPECT_EQ(results.at(server_error).body, R"({"error":"boom"})");

  EXPECT_GE(log.size(), 5u);
  for (const std::string& line : log) {
    EXPECT_EQ(line.rfind("NET: ", 0), 0u) << line;
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
}

TEST(HttpClient, CancelledRequestsAreNeverHandedOut) {
  TestServer server;
  const auto made = make_http_client();
  HttpClient& client = *made;
  const HttpHandle dropped = client.send({"GET", server.url("/echo?i=1"), {}, "", 5});
  // This one fails without a server's reply, so cancelling must also drop a failure that poll has
  // not handed out yet.
  const HttpHandle dropped_bad = client.send({"BREW", server.url("/echo"), {}, "", 5});
  const HttpHandle kept = client.send({"GET", server.url("/echo?i=2"), {}, "", 5});
  client.cancel(dropped);
  client.cancel(dropped_bad);
  client.cancel(12345678);  // unknown: ignored
  EXPECT_EQ(client.in_flight(), 1u);
  auto results = collect(client, 1);
  // Give a wrongly kept reply the chance to show up.
  for (int i = 0; i < 10; ++i) {
    for (HttpResult& r : client.poll()) results.emplace(r.handle, std::move(r));
    client.wait(0.01);
  }
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(results.count(kept), 1u);
}

TEST(HttpClient, ReportsUploadProgressWhenAsked) {
  TestServer server;
  HttpClientOptions options;
  options.report_progress = true;
  const auto made = make_http_client(options);
  HttpClient& client = *made;
  // 4 << 20 is 4,194,304 bytes, enough to be sent in many pieces; /sink answers with that number
  // as text.
  const std::string body(4 << 20, 'x');
  const HttpHandle h = client.send({"PUT", server.url("/sink"), {{"Content-Type", "image/png"}}, body, 10});
  std::vector<HttpResult> seen;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Runs until the newest result is something other than progress. collect does not fit here, as
  // it accepts a single result for each handle.
  while (Clock::now() < deadline && (seen.empty() || seen.back().transfer == HttpTransfer::progress)) {
    for (HttpResult& r : client.poll()) seen.push_back(std::move(r));
    client.wait(0.005);
  }
  ASSERT_GE(seen.size(), 2u) << "at least one progress result before the reply";
  const HttpResult& last = seen.back();
  EXPECT_EQ(last.handle, h);
  EXPECT_EQ(last.transfer, HttpTransfer::complete);
  EXPECT_EQ(last.body, std::to_string(body.size()));
  EXPECT_EQ(last.upload_sent, static_cast<std::int64_t>(body.size()));
  std::int64_t previous = 0;
  // Stops before the last element, which is the final reply checked above.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].transfer, HttpTransfer::progress);
    EXPECT_GE(seen[i].upload_sent, previous) << "progress never goes back";
    EXPECT_LE(seen[i].upload_sent, seen[i].upload_total);
    previous = seen[i].upload_sent;
  }
}

TEST(HttpClient, HandlesNeverRepeatAcrossClients) {
  const auto a = make_http_client(), b = make_http_client();
  std::set<HttpHandle> seen;
  for (int i = 0; i < 5; ++i) {
    // No server is needed: even a request that cannot be sent gets a handle. Alternating between
    // the clients would expose counters kept separately, since insert reports false for a repeated
    // handle.
    EXPECT_TRUE(seen.insert(a->send({"BAD", "x", {}, "", 1})).second);
    EXPECT_TRUE(seen.insert(b->send({"BAD", "x", {}, "", 1})).second);
  }
  // The set is sorted, so checking its smallest element covers all ten handles.
  EXPECT_GT(*seen.begin(), 0);
}

TEST(HttpLoggableUrl, KeepsSchemeHostAndPathOnly) {
  // The cases cover a port, which is kept, and credentials, query and fragment, which are dropped.
  // In the third the query follows the host directly, so the cut cannot rely on finding a slash
  // first.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8765/db/Users/a.json?auth=TOKEN&x=1", "http://127.0.0.1:8765/db/Users/a.json"},
      {"https://user:pw@host.example/p#frag", "https://host.example/p"},
      {"https://host.example?key=K", "https://host.example"},
      {"http://host/a/b", "http://host/a/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(http_loggable_url(in), out) << in;
}

}  // namespace
}  // namespace dd
