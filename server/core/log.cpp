/*
 * One lock spans text, newline and flush, so concurrent lines on a Logger never interleave.
 */
#include "server/core/log.h"

namespace dd::server {

void Logger::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (sink_) {
    sink_(text);
  } else if (out_) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

}  // namespace dd::server
