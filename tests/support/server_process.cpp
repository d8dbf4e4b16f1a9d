/*
 * Runs droplane-server as a child process and sends it HTTP requests through libcurl. Launching
 * waits for the server's first output line, takes the port from it, then leaves a thread
 * collecting the rest of the output; if that line does not come, it throws. That thread ends when
 * the pipe closes, so the process is ended before the thread is joined. Restarts reuse the same
 * options and data folder, so stored data carries over.
 */
#include "tests/support/server_process.h"

#include "tests/support/paths.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace dd::test {
namespace {

constexpr char kListening[] = "listening on http://";

}  // namespace

// A non-empty environment variable wins over the program built in this tree; an empty one counts
// as unset.
std::string server_binary() {
  if (const char* env = std::getenv("DROPLANE_SERVER_BIN"); env && *env) return env;
  return program_path("droplane-server").string();
}

ServerProcess::ServerProcess(ServerOptions options) : options_(std::move(options)) {
  if (options_.data_dir.empty()) {
    owned_dir_ = std::make_unique<TempDir>("droplane-server-test");
    data_dir_ = owned_dir_->str();
  } else {
    data_dir_ = options_.data_dir;
  }
  launch();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop();
  if (drain_.joinable()) drain_.join();
  // an owned data folder goes with owned_dir_, after the server has stopped
}

void ServerProcess::launch() {
  // Assigning to a std::thread that is still joinable would terminate the program, so the previous
  // reader is joined first.
  if (drain_.joinable()) drain_.join();
  std::vector<std::string> args = {server_binary(), "--host", "127.0.0.1", "--port", std::to_string(next_port_), "--data-dir", data_dir_,
                                   "--api-key", options_.api_key, "--token-lifetime",
                                   std::to_string(options_.token_lifetime_s)};
  if (!options_.access_log) args.insert(args.end(), {"--access-log", "off"});
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());

  int out[2];
  // Both ends close on exec, but the copy that dup2 makes does not, so the server keeps only its
  // standard output.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only standard output is redirected; what the server writes to standard error does not reach
    // output().
    dup2(out[1], STDOUT_FILENO);
    // The secret travels in the environment so that it does not show in the process list.
    if (!options_.admin_secret.empty()) setenv("DROPLANE_ADMIN_SECRET", options_.admin_secret.c_str(), 1);
    else unsetenv("DROPLANE_ADMIN_SECRET");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output inherited from the test program. The
    // parent then reports status 127.
    _exit(127);
  }
  // While the parent held this end, reading would never see the end of the output, even after the
  // server had gone.
  close(out[1]);
  pid_ = pid;
  out_fd_ = out[0];

  // Read the first line: "listening on http://HOST:PORT".
  std::string first;
  // generous: a loaded two-core machine can be slow to start a process; a passing start pays nothing
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // One read may bring part of a line or several lines, so the pieces are joined until a newline
  // shows up. A poll that times out or is interrupted goes back to the deadline check.
  while (first.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    first.append(buf, static_cast<std::size_t>(n));
  }
  auto nl = first.find('\n');
  auto at = first.find(kListening);
  // The last test rejects a match that lies beyond the first line.
  if (nl == std::string::npos || at == std::string::npos || at > nl) {
    int status = 0;
    const bool exited = waitpid(pid_, &status, WNOHANG) == pid_;
    if (exited) pid_ = -1;
    const std::string why = !exited ? "no first line within 60 s"
                            : WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                            : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "ended";
    // A throw from the constructor skips the destructor, so the process and the pipe have to be
    // dealt with here.
    if (!exited) reap(SIGKILL);
    close(out_fd_);
    out_fd_ = -1;
    throw std::runtime_error("droplane-server did not start (" + server_binary() + ", " + why + "): " + first);
  }
  std::string hostport = first.substr(at + std::strlen(kListening), nl - at - std::strlen(kListening));
  port_ = std::stoi(hostport.substr(hostport.rfind(':') + 1));
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  {
    std::lock_guard lock(output_mutex_);
    // Bytes read past the first line are kept as the start of the output. Assigning also drops the
    // output of an earlier launch.
    output_ = first.substr(nl + 1);
  }
  // Keep reading so that the server never blocks on a full pipe.
  drain_ = std::thread([this, fd = out_fd_] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      // The lock is taken after the read returns, so output() is not held up while the server is
      // silent.
      std::lock_guard lock(output_mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
  });
  // The descriptor now belongs to the reading thread, which closes it.
  out_fd_ = -1;
}

// Waits without a time limit, and signal 0 means wait without sending anything. A death by signal
// is returned as 128 plus its number, so SIGKILL (9) gives 137; -1 means there was no process.
int ServerProcess::reap(int signal) {
  if (pid_ <= 0) return -1;
  if (signal) ::kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ServerProcess::restart() {
  if (pid_ > 0) stop();
  // Port 0 asks the system for a free port, so base_url_ may change and has to be read again.
  next_port_ = 0;
  launch();
}

void ServerProcess::restart_on_same_port() {
  if (pid_ > 0) stop();
  next_port_ = port_;
  launch();
}

int ServerProcess::kill(int signal) {
  int status = reap(signal);
  // Once the process has ended and the reader is joined, output() holds all that was written.
  if (drain_.joinable()) drain_.join();
  return status;
}

// Gives the server five seconds to end after SIGTERM, checking every 5 ms, then kills it, which
// returns 137.
int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  if (drain_.joinable()) drain_.join();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string ServerProcess::output() const {
  std::lock_guard lock(output_mutex_);
  return output_;
}

// The path goes in unencoded: "a/b" with the query "auth=x" ends in "/db/a/b.json?auth=x".
std::string ServerProcess::db_url(const std::string& path, const std::string& query) const {
  std::string url = base_url_ + "/db/" + path + ".json";
  if (!query.empty()) url += "?" + query;
  return url;
}

// Encoding keeps an & or = within the secret from splitting the query.
std::string ServerProcess::admin_query() const { return "auth=" + url_encode(options_.admin_secret); }

namespace {

// libcurl may deliver a body in several pieces, hence the append. Returning any count other than
// the one received would abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Names are stored in lower case, so look up "content-type". Lines without a colon, such as the
// status line, are passed over, and a repeated header keeps its last value.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    auto b = value.find_first_not_of(" \t");
    auto e = value.find_last_not_of(" \t\r\n");
    value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * n;
}

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpReply http_request(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers) {
  // The static runs libcurl's global setup once, before the first handle is made.
  static CurlInit init;
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "curl_easy_init failed";
    return reply;
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // An empty value removes the Expect header, so larger bodies are sent without waiting for a 100
  // reply.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Without this libcurl would wait for the body that a HEAD reply announces but does not send.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // These methods send a body length even when the body is empty. The custom method set above
  // keeps the POST options from turning a PUT into a POST.
  if (!body.empty() || method == "PUT" || method == "POST" || method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  // An HTTP error such as 404 is still a completed transfer: it sets status and leaves error
  // empty.
  if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
  else curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that the shift gives an index from 0 to 15 even above 0x7F; a
  // space (0x20) becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace dd::test
