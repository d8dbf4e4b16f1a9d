#pragma once
// The program's log file: every debug and log line, appended to a file in the save folder that
// is rotated when it grows past a bound, so the terminal stays quiet and nothing is lost.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace dd {

class RotatingLogFile {
 public:
  /// Appends to `file`; once it holds `max_bytes`, it becomes file.1 (file.1 becomes file.2 ...,
  /// `keep` old files at most) and a new file starts.
  explicit RotatingLogFile(std::filesystem::path file, std::uintmax_t max_bytes = std::uintmax_t{1} << 20,
                           int keep = 2);
  /// False when the file cannot be opened (the folder cannot be written).
  bool ok() const { return out_.is_open(); }
  const std::filesystem::path& path() const { return file_; }
  /// Appends one line (a newline is added). Thread-safe.
  void write(std::string_view line);

 private:
  void rotate();
  std::filesystem::path file_;
  std::uintmax_t max_bytes_;
  int keep_;
  std::uintmax_t size_ = 0;
  std::ofstream out_;
  std::mutex mutex_;
};

}  // namespace dd
