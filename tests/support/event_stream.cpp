/*
 * Reads an HTTP reply from a loopback socket and hands out its server-sent events one at a time.
 * Bytes move through two buffers: fill() appends what arrives to raw_, status() cuts the head off
 * it, decode_chunks() moves the chunk contents to text_, and next() cuts events from text_ at
 * blank lines. body() and next() run status() themselves when the head has not been read yet.
 * Nothing is read in the background, so unread data stays in the socket until a call asks for it.
 */
#include "tests/support/event_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace dd::test {

EventStreamReader::EventStreamReader(int port, const std::string& target, const std::vector<std::string>& headers,
                                     int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // The size is set before connect because TCP agrees on its window scaling during the handshake.
  if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The destructor does not run when a constructor throws, so the socket has to be closed here.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  request += "\r\n";
  ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
}

EventStreamReader::~EventStreamReader() {
  if (fd_ >= 0) ::close(fd_);
}

// False has two meanings, told apart by ended_: it stays false when nothing arrived in time, and
// becomes true when the peer closed or the read failed.
bool EventStreamReader::fill(int timeout_ms) {
  if (ended_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[16384];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  raw_.append(buf, static_cast<std::size_t>(n));
  return true;
}

int EventStreamReader::status(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!head_done_) {
    const auto end = raw_.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string head = raw_.substr(0, end);
      // Only the head and its blank line go. Body bytes that came in the same read stay in raw_
      // for body() or next().
      raw_.erase(0, end + 4);
      head_done_ = true;
      // The code starts after the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200.
      // Another protocol text leaves status_ at 0.
      if (head.rfind("HTTP/1.1 ", 0) == 0) status_ = std::atoi(head.c_str() + 9);
      std::size_t line = head.find("\r\n");
      while (line != std::string::npos) {
        std::size_t next = head.find("\r\n", line + 2);
        std::string field = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
        const auto colon = field.find(':');
        if (colon != std::string::npos) {
          std::string name = field.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), ::tolower);
          std::string value = field.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          headers_[name] = value;
        }
        line = next;
      }
      auto te = headers_.find("transfer-encoding");
      chunked_ = te != headers_.end() && te->second == "chunked";
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) break;
  }
  return status_;
}

std::string EventStreamReader::body(int timeout_ms) {
  if (!head_done_ && status(timeout_ms) == 0) return "";
  std::size_t length = 0;
  if (auto it = headers_.find("content-length"); it != headers_.end()) length = std::strtoul(it->second.c_str(), nullptr, 10);
  while (raw_.size() < length && fill(timeout_ms)) {
  }
  return raw_.substr(0, length);
}

bool EventStreamReader::decode_chunks() {
  bool any = false;
  for (;;) {
    const auto line_end = raw_.find("\r\n");
    if (line_end == std::string::npos) return any;
    const std::size_t size = std::strtoul(raw_.c_str(), nullptr, 16);
    // Waits for the size line, the data and the closing CRLF together. For "5\r\nhello\r\n"
    // line_end is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed; with fewer, raw_ stays untouched for
    // the next read.
    if (raw_.size() < line_end + 2 + size + 2) return any;
    if (size == 0) {
      ended_ = true;
      raw_.clear();
      return true;
    }
    text_.append(raw_, line_end + 2, size);
    raw_.erase(0, line_end + 2 + size + 2);
    any = true;
  }
}

std::optional<StreamEvent> EventStreamReader::next(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!head_done_ && status(timeout_ms) != 200) return std::nullopt;
  for (;;) {
    if (chunked_) decode_chunks();
    else text_ += raw_, raw_.clear();
    const auto end = text_.find("\n\n");
    if (end != std::string::npos) {
      const std::string block = text_.substr(0, end);
      text_.erase(0, end + 2);
      StreamEvent e;
      std::size_t start = 0;
      // For "event: put\ndata: {}", 19 characters long, start goes 0, 11, 20 and the loop ends. An
      // empty block still gets one pass and sets malformed_.
      while (start <= block.size()) {
        std::size_t nl = block.find('\n', start);
        if (nl == std::string::npos) nl = block.size();
        const std::string line = block.substr(start, nl - start);
        if (line.find('\r') != std::string::npos) malformed_ = true;
        if (line.rfind("event: ", 0) == 0) e.name = line.substr(7);
        else if (line.rfind("data: ", 0) == 0) e.data = line.substr(6);
        else malformed_ = true;
        start = nl + 1;
      }
      return e;
    }
    // Tested only after the search in text_, because the last events can arrive together with the
    // end of the stream; they are still returned, one per call.
    if (ended_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!fill(static_cast<int>(left.count())) && !ended_) return std::nullopt;
  }
}

}  // namespace dd::test
