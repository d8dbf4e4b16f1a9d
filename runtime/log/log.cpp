// Log sink and failed asserts.
#include "runtime/log/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace dd {
namespace {
// Sends log lines to one replaceable sink, or to stderr while that sink is empty. One mutex guards
// the sink and log_line's stderr write. Both objects are function-local statics, built on first
// use.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
LogSink& sink() {
  static LogSink s;
  return s;
}
}  // namespace

void log_line(std::string_view line) {
  LogSink copy;
  {
    std::lock_guard<std::mutex> lock(log_mutex());
    copy = sink();
  }
  // The sink runs outside the lock, so it may call set_log_sink without deadlocking.
  if (copy) {
    copy(line);
    return;
  }
  std::lock_guard<std::mutex> lock(log_mutex());
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

LogSink set_log_sink(LogSink s) {
  std::lock_guard<std::mutex> lock(log_mutex());
  LogSink old = std::move(sink());
  sink() = std::move(s);
  return old;
}

void assert_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "ASSERT: %s failed at %s:%d\n", expr, file, line);
  std::abort();
}

}  // namespace dd
