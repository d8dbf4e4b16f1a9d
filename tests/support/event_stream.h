#pragma once
// A client of the database's event streams, written from the wire format alone: one GET with
// "Accept: text/event-stream" over a plain loopback socket, the chunked body decoded and split
// into events ("event: NAME" and "data: JSON" lines, a blank line after each).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dd::test {

struct StreamEvent {
  std::string name;  ///< put, patch, keep-alive, cancel, auth_revoked
  std::string data;  ///< the data line as sent
};

class EventStreamReader {
 public:
  /// Connects to 127.0.0.1:`port` and sends the request for `target` ("/db/t.json?auth=..."),
  /// with `headers` ("Name: value") added. `receive_buffer` > 0 shrinks the socket's buffer (a
  /// client that reads slowly). Throws std::runtime_error when it cannot connect.
  EventStreamReader(int port, const std::string& target, const std::vector<std::string>& headers = {},
                    int receive_buffer = 0);
  ~EventStreamReader();
  EventStreamReader(const EventStreamReader&) = delete;
  EventStreamReader& operator=(const EventStreamReader&) = delete;

  /// The reply's status once its head arrived within `timeout_ms` (0 when it did not).
  int status(int timeout_ms = 5000);
  /// The reply's headers (names in lower case), after status().
  const std::map<std::string, std::string>& headers() const { return headers_; }
  /// A reply that is not a stream: its whole body (after status()).
  std::string body(int timeout_ms = 5000);
  /// The next event, waiting up to `timeout_ms`; nullopt at the timeout or once the stream ended.
  std::optional<StreamEvent> next(int timeout_ms = 5000);
  /// True once the server has ended the stream (the chunked body's end or the connection's).
  bool ended() const { return ended_; }
  /// True when the stream broke its format: a CR in an event, a comment line, a line that is
  /// neither "event:" nor "data:".
  bool malformed() const { return malformed_; }

 private:
  bool fill(int timeout_ms);  // reads what arrives; false at the timeout or the end
  bool decode_chunks();       // moves whole chunks from raw_ to text_

  int fd_ = -1;
  std::string raw_, text_;
  bool head_done_ = false, chunked_ = false, ended_ = false, malformed_ = false;
  int status_ = 0;
  std::map<std::string, std::string> headers_;
};

}  // namespace dd::test
