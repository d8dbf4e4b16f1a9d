/*
 * Writes the content to a uniquely named file beside the target, flushes it, then renames it over
 * the target. The order matters: renaming before the fsync could leave incomplete content under
 * the real name after a crash.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace dd {
namespace fs = std::filesystem;

namespace {

bool write_all(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // write() may accept fewer bytes than asked: if 4 of 10 are taken, the loop goes on at offset
    // 4 with 6 left. A call interrupted by a signal is repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A name no other writer (thread or process) picks at the same moment.
std::string temp_suffix() {
  // Threads share one generator, which must not be advanced concurrently; the process id in the
  // name separates processes.
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mutex);
  char buf[32];
  std::snprintf(buf, sizeof buf, ".tmp-%d-%016llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

bool failed(std::string* error, const std::string& what, const fs::path& path, int err) {
  if (error) *error = what + " " + path.string() + ": " + std::strerror(err);
  return false;
}

}  // namespace

bool atomic_write_file(const fs::path& file, std::string_view content, std::string* error,
                       const BeforeRenameHook& before_rename) {
  // concat() extends the file name itself, so the temporary file lies in the target's folder and
  // the rename stays within one directory.
  const fs::path temp = fs::path(file).concat(temp_suffix());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed(error, "cannot create", temp, errno);
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
  // errno is saved at once because close() and unlink() may overwrite it; a close error is
  // reported only when no earlier step failed.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return failed(error, "cannot write", temp, err);
  }
  if (before_rename && !before_rename(temp)) {
    ::unlink(temp.c_str());
    if (error) *error = "write of " + file.string() + " abandoned before rename";
    return false;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return failed(error, "cannot replace", file, err);
  }
  // Make the rename itself durable.
  const fs::path dir = file.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced here, so a folder that cannot be opened does not turn the
  // result into a failure.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace dd
