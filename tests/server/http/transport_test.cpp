// The server as a process and an HTTP peer: idle keep-alive connections do not starve anyone,
// small replies are not held back, the access log, signals, and the command line.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/server_process.h"

namespace dd::test {
namespace {

using Clock = std::chrono::steady_clock;

// One raw keep-alive connection that sends a request and reads exactly one reply.
class Connection {
 public:
  // A failed connect leaves fd_ at -1, which ok() reports and the destructor skips. The object
  // owns the descriptor for its whole life.
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Sends `request` and returns the status of the reply, or 0 when none came within `timeout_ms`.
  int exchange(const std::string& request, int timeout_ms) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the whole test program. A partial send counts as no reply.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string in;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // A reply may arrive in pieces, so each round first checks whether what has been gathered is
    // complete and only then waits for more.
    for (;;) {
      auto head_end = in.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        auto cl = in.find("Content-Length: ");
        // The header name with its colon and space is 16 characters long, and stoul stops at the
        // carriage return behind the digits. Without the header the body counts as empty, as in a
        // 204.
        std::size_t length = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
        // The reply is complete at head_end + 4 + length bytes: a blank line found at 60 and a
        // length of 1 need 65. In "HTTP/1.1 200" the status starts at offset 9.
        if (in.size() >= head_end + 4 + length) return std::stoi(in.substr(9, 3));
      }
      // Worked out anew each round, so a reply that trickles in shares one deadline and cannot
      // extend it with each piece.
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return 0;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return 0;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

// Carries the admin query, so a path such as "t" is answered with 200 and not refused for want of
// a token.
std::string get_request(const ServerProcess& s, const std::string& path) {
  return "GET /db/" + path + ".json?" + s.admin_query() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST(Transport, IdleKeepAliveConnectionsDoNotStarveOthers) {
  // Twelve connections share four threads. If an open connection held a thread while idle, eight
  // of them would get no answer.
  constexpr int kWorkers = 4;
  ServerOptions o;
  o.access_log = false;
  o.extra_args = {"--threads", std::to_string(kWorkers)};
  ServerProcess server(o);
  std::vector<std::unique_ptr<Connection>> conns;
  for (int i = 0; i < 3 * kWorkers; ++i) {
    conns.push_back(std::make_unique<Connection>(server.port()));
    ASSERT_TRUE(conns.back()->ok());
  }
  // Every connection is open and idle; the last opened asks first, then the others, twice.
  for (int pass = 0; pass < 2; ++pass) {
    // Starting with the last opened asks first on the connections that would be left waiting if
    // the earliest ones held the threads. The second pass shows that connections stay usable after
    // a reply.
    for (int i = 3 * kWorkers - 1; i >= 0; --i) {
      auto t0 = Clock::now();
      int status = conns[static_cast<std::size_t>(i)]->exchange(get_request(server, "t"), 100);
      auto ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      EXPECT_EQ(status, 200) << "connection " << i << " pass " << pass << " not answered within 100 ms";
      EXPECT_LT(ms, 100.0);
    }
  }
}

TEST(Transport, SmallRepliesOnAKeepAliveConnectionAreNotDelayed) {
  ServerOptions o;
  o.access_log = false;
  ServerProcess server(o);
  Connection c(server.port());
  ASSERT_TRUE(c.ok());
  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    std::string body = std::to_string(i);
    // The Content-Length tells the server where the body ends; on a connection that stays open, no
    // close marks the end.
    std::string put = "PUT /db/t.json?" + server.admin_query() + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(c.exchange(put, 2000), 200);
    // only the reads are timed: a durable write also waits for the disk, which says nothing
    // about the transport
    auto t0 = Clock::now();
    ASSERT_EQ(c.exchange(get_request(server, "t"), 2000), 200);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  // Sorting puts the median at index 15 of the 30 timings, so a few slow rounds on a busy machine
  // do not fail the test.
  std::sort(ms.begin(), ms.end());
  // A small reply held back for a delayed ACK would take about 40 ms.
  EXPECT_LT(ms[ms.size() / 2], 20.0) << "median read round trip after a write";
}

TEST(Transport, AccessLogHasOneLinePerRequestAndNoCredentials) {
  // The default options are used here, and unlike its neighbours this test does not switch the
  // access log off.
  ServerProcess server;
  http_request("PUT", server.db_url("log/x", server.admin_query() + "&print=silent"), "1");
  http_request("GET", server.db_url("log/x", "auth=some.secret.token"));
  // Stopping comes first so that the output is read after the server has finished writing to it.
  server.stop();
  std::string out = server.output();
  // The write asked for print=silent, which is why a successful PUT is logged as 204 and not 200.
  EXPECT_NE(out.find("PUT /db/log/x.json 204 "), std::string::npos) << out;
  EXPECT_NE(out.find("GET /db/log/x.json 401 "), std::string::npos) << out;
  EXPECT_EQ(out.find(server.options().admin_secret), std::string::npos) << out;
  EXPECT_EQ(out.find("some.secret.token"), std::string::npos) << out;
  // Without a question mark anywhere, no query string was logged, which covers credentials in
  // parameters that the two checks above do not name.
  EXPECT_EQ(out.find('?'), std::string::npos) << out;
  // Steps from newline to newline and requires a duration in every finished line, so stray output
  // also fails the test.
  for (std::size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    EXPECT_NE(out.substr(start, nl - start).find("ms"), std::string::npos) << out.substr(start, nl - start);
}

TEST(Transport, StopsCleanlyOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ServerProcess server;
    ASSERT_EQ(http_request("PUT", server.db_url("x", server.admin_query()), "1").status, 200);
    const std::string url = server.db_url("x", server.admin_query());
    Connection idle(server.port());  // a keep-alive connection between requests at the stop
    ASSERT_EQ(idle.exchange(get_request(server, "x"), 1000), 200);
    ::kill(server.pid(), sig);
    EXPECT_EQ(server.kill(0), 0) << "exit status";  // waits for the exit the signal causes
    EXPECT_NE(http_request("GET", url).error, "") << "still answering after the signal";
    server.restart();
    EXPECT_EQ(http_request("GET", server.db_url("x", server.admin_query())).body, "1");
  }
}

// Sends `bytes` on a new connection, half-closes when `close_after`, and returns everything
// received until the server closes or `timeout_ms` passes.
std::string raw_exchange(int port, const std::string& bytes, bool close_after, int timeout_ms = 2000) {
  // Replies are not parsed here, unlike in Connection: everything received is returned as it came.
  // A server that keeps the connection open therefore costs the full timeout, while a close ends
  // the wait at once.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Shutting down only the sending side tells the server that no more bytes will come, yet
    // leaves the reply readable. The case with a body cut short depends on this.
    if (close_after) shutdown(fd, SHUT_WR);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) break;
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return in;
}

TEST(Transport, MalformedHttpIsAnsweredAndTheServerKeepsServing) {
  ServerOptions o;
  o.access_log = false;
  // With this cap both oversized bodies are clearly over it: one declares 100,000 bytes, the other
  // sends a single chunk of 0x2000, that is 8,192.
  o.extra_args = {"--max-body-bytes", "4096"};
  ServerProcess server(o);
  const std::string auth = server.admin_query();
  struct Case {
    const char* what;
    std::string bytes;
    bool close_after;
    std::vector<std::string> replies;  // status lines expected, in order
  };
  // Chunk sizes are hexadecimal. The accepted chunked body arrives as 3 bytes and then 1, which
  // join to the JSON string "ok" with its quotes; the final read of t looks for exactly that
  // value. The pipelined case sends both requests in one go and expects two replies on the same
  // connection.
  const Case cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", false, {"HTTP/1.1 400"}},
      {"bad Content-Length", "PUT /db/t.json?" + auth + " HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", false,
       {"HTTP/1.1 400"}},
      {"headers over the limit", "GET /db/t.json HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", false,
       {"HTTP/1.1 400"}},
      {"declared body over the limit", "PUT /db/t.json?" + auth + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
       false, {"HTTP/1.1 413"}},
      {"chunked body over the limit",
       "PUT /db/t.json?" + auth + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2000\r\n" +
           std::string(0x2000, 'x') + "\r\n0\r\n\r\n",
       false, {"HTTP/1.1 413"}},
      {"body cut short", "PUT /db/t.json?" + auth + " HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n\"abc", true, {"HTTP/1.1 400"}},
      {"chunked body", "PUT /db/t.json?" + auth + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\n\"ok\r\n1\r\n\"\r\n0\r\n\r\n",
       false, {"HTTP/1.1 200"}},
      {"two pipelined requests", "GET /db/t.json?" + auth + " HTTP/1.1\r\nHost: x\r\n\r\nGET /db/t.json?" + auth +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       false, {"HTTP/1.1 200", "HTTP/1.1 200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = raw_exchange(server.port(), c.bytes, c.close_after);
    std::size_t at = 0;
    for (const auto& status : c.replies) {
      // The search resumes behind the previous match, so two expected 200s need two separate
      // status lines and cannot both be met by the first.
      at = in.find(status, at);
      ASSERT_NE(at, std::string::npos) << in.substr(0, 300);
      at += status.size();
    }
    // An ordinary request on another connection after each case ties a server that died to the
    // input that caused it.
    HttpReply after = http_request("GET", server.db_url("t", auth));
    EXPECT_EQ(after.status, 200) << "the server stopped answering: " << after.error;
  }
  EXPECT_EQ(http_request("GET", server.db_url("t", auth)).body, "\"ok\"") << "only the chunked PUT wrote";
}

TEST(Transport, BrowserPreflightsAreAnswered) {
  ServerOptions o;
  o.access_log = false;
  ServerProcess server(o);
  // A browser sends its preflight without credentials, so this one carries no token and must still
  // be answered.
  HttpReply r = http_request("OPTIONS", server.db_url("t"), "",
                             {"Origin: http://localhost:8000", "Access-Control-Request-Method: PATCH",
                              "Access-Control-Request-Headers: content-type"});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
  EXPECT_NE(r.headers["access-control-allow-methods"].find("PATCH"), std::string::npos);
  // The header that was asked for comes back by name in the permission.
  EXPECT_EQ(r.headers["access-control-allow-headers"], "content-type");
  HttpReply put = http_request("PUT", server.db_url("t", server.admin_query()), "1", {"Origin: http://localhost:8000"});
  // The permission is needed on the real reply as well as on the preflight, or the browser would
  // keep the answer from the page.
  EXPECT_EQ(put.headers["access-control-allow-origin"], "*");
}

// Runs the binary with `args` and returns (exit status, output).
std::pair<int, std::string> run_server(const std::string& args) {
  // Error output is merged into the pipe, so a message is found whichever stream it was written
  // to.
  std::string cmd = server_binary() + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int status = p ? pclose(p) : -1;
  // pclose gives a wait status, not an exit code, so it has to be unpacked. A process ended by a
  // signal, or a pipe that never opened, becomes -1, which no case expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CommandLine, FlagsAndConfigurationFilesAreCheckedBeforeStarting) {
  // The process id in the name keeps test runs at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("droplane-cli-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "remote.json") << R"({"host": "10.1.2.3"})";
  std::ofstream(dir / "bad.json") << "{not json";
  std::ofstream(dir / "unknown.json") << R"({"colour": "blue"})";
  struct Case {
    std::string args;
    int status;
    const char* text;
  };
  // Begins with a space because it is appended directly to the other arguments.
  const std::string data = " --data-dir " + (dir / "data").string();
  // Exit status 2 goes with a bad flag or configuration file and 1 with the rules file that cannot
  // be read. Port 70000 is a whole number, but above 65535, the highest port there is, and gets
  // the same message as "abc".
  const Case cases[] = {
      {"--help", 0, "Usage: droplane-server"},
      {"--port abc" + data, 2, "--port needs a whole number"},
      {"--port 70000" + data, 2, "--port needs a whole number"},
      {"--bogus 1" + data, 2, "unknown flag --bogus"},
      {"--bogus=1" + data, 2, "unknown flag --bogus"},
      {"stray" + data, 2, "unexpected argument: stray"},
      {"--port" , 2, "--port needs a value"},
      {"--config " + (dir / "remote.json").string() + data, 2, "refusing to listen"},
      {"--config " + (dir / "bad.json").string() + data, 2, "is not a JSON object"},
      {"--config " + (dir / "unknown.json").string() + data, 2, "unknown setting: colour"},
      {"--config " + (dir / "missing.json").string() + data, 2, "cannot read the configuration file"},
      {"--rules " + (dir / "missing-rules.json").string() + " --port 0" + data, 1, "cannot read the rules file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto [status, out] = run_server(c.args);
    EXPECT_EQ(status, c.status) << out;
    // The status alone would not tell one refusal from another, so the message is checked as well.
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dd::test
