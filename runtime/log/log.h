#pragma once
// Logging and assertions shared by every part of the runtime and the game.
//
// Two error channels: DD_ASSERT for programmer mistakes (logged, then the program aborts), and
// log_line for bad data or failed requests ("NET: request 17 timed out"), which goes to a sink
// that tests and the frame trace can capture.

#include <functional>
#include <string>
#include <string_view>

namespace dd {

/// Receives every log line (without a trailing newline).
using LogSink = std::function<void(std::string_view line)>;

/// Writes one line to the installed sink (stderr by default). Thread-safe.
void log_line(std::string_view line);
/// Replaces the sink; an empty function restores stderr. Returns the previous sink.
LogSink set_log_sink(LogSink sink);

/// Logs a failed DD_ASSERT (expression text, file and line) to stderr and aborts.
void assert_failed(const char* expr, const char* file, int line);

}  // namespace dd

/// Checks a programmer's assumption; on failure logs it and aborts.
#define DD_ASSERT(cond) \
  do { \
    if (!(cond)) ::dd::assert_failed(#cond, __FILE__, __LINE__); \
  } while (0)
