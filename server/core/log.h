#pragma once
// A thread-safe line logger: the access log and the server's own messages ("SRV: ...").

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace dd::server {

/// Writes whole lines to a FILE (or a capture function), one at a time, flushed.
class Logger {
 public:
  /// Logs to `out` (not owned; nullptr = discard).
  explicit Logger(std::FILE* out = stderr) : out_(out) {}
  /// Logs to a function instead (tests).
  explicit Logger(std::function<void(const std::string&)> sink) : out_(nullptr), sink_(std::move(sink)) {}
  /// Writes `line` plus a newline.
  void line(const std::string& line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
  std::function<void(const std::string&)> sink_;
};

}  // namespace dd::server
