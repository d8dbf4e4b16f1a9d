/*
 * Appends lines to one file under a mutex and keeps its own byte count, so each write can test the
 * size limit without asking the file system. When the next line would pass the limit, the old
 * files move up one number and an empty file takes over.
 */
#include "runtime/files/log_file.h"

namespace dd {

RotatingLogFile::RotatingLogFile(std::filesystem::path file, std::uintmax_t max_bytes, int keep)
    : file_(std::move(file)), max_bytes_(max_bytes), keep_(keep < 0 ? 0 : keep) {
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  size_ = std::filesystem::exists(file_, ec) ? std::filesystem::file_size(file_, ec) : 0;
  if (ec) size_ = 0;
  out_.open(file_, std::ios::app | std::ios::binary);
}

void RotatingLogFile::rotate() {
  out_.close();
  std::error_code ec;
  auto numbered = [&](int n) { return std::filesystem::path(file_.string() + "." + std::to_string(n)); };
  if (keep_ == 0) {
    std::filesystem::remove(file_, ec);
  } else {
    std::filesystem::remove(numbered(keep_), ec);
    // Counts down so each target name is already free: with keep 2, file.2 is removed, file.1
    // becomes file.2, then the current file becomes file.1.
    for (int n = keep_ - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    std::filesystem::rename(file_, numbered(1), ec);
  }
  out_.open(file_, std::ios::trunc | std::ios::binary);
  size_ = 0;
}

void RotatingLogFile::write(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!out_.is_open()) return;
  // The 1 is the newline. An empty file is not rotated, so a line longer than the limit is still
  // written whole.
  if (size_ > 0 && size_ + line.size() + 1 > max_bytes_) rotate();
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.put('\n');
  out_.flush();  // a crash keeps every line written before it
  size_ += line.size() + 1;
}

}  // namespace dd
