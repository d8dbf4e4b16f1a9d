/*
 * Keeps files below one root folder: names become paths, and the paths are read, written, listed
 * and deleted. SaveFolder methods pass a given name through resolve() first and then work on the
 * full path, while the free functions take full paths and know nothing of a root. Writing creates
 * missing folders just before the file, so building a SaveFolder leaves the disk alone.
 */
#include "runtime/files/save_folder.h"

#include "base/atomic_file.h"
#include "runtime/log/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <algorithm>
#include <system_error>

namespace dd {
namespace fs = std::filesystem;

namespace {

void log_file_error(const std::string& what, const fs::path& path, int err) {
  log_line("FILE: " + what + " " + path.string() + ": " + std::strerror(err));
}

// Works from the top down by recursion: with only /a present, /a/b/c stops at /a, then makes /a/b
// and /a/b/c. Folders that already exist keep their mode, and an empty path, the parent of a bare
// relative name, counts as present.
bool make_private_dirs(const fs::path& dir) {
  if (dir.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (!make_private_dirs(dir.parent_path())) return false;
  // EEXIST is accepted because another program may create the folder between the check above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    log_file_error("cannot create folder", dir, errno);
    return false;
  }
  return true;
}

}  // namespace

// With prefix "shot", suffix ".png" and n = 1, if shot1.png and shot2.png exist, the result is
// shot3.png and n is 3.
std::optional<fs::path> claim_numbered_file(const fs::path& folder, std::string_view prefix, int& n,
                                            std::string_view suffix) {
  if (!make_private_dirs(folder)) return std::nullopt;
  // A bound on the names tried, so a folder that refuses every name cannot loop for ever.
  for (int tries = 0; tries < 100000; ++tries, ++n) {
    const fs::path candidate = folder / (std::string(prefix) + std::to_string(n) + std::string(suffix));
    // O_CREAT with O_EXCL tests and creates in one step; a separate existence check would leave a
    // gap for another program to take the name.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth trying the next number; an error such as a missing permission
    // ends the search.
    if (errno != EEXIST) {
      log_file_error("cannot create", candidate, errno);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool write_file_atomically(const fs::path& file, std::string_view content,
                           const BeforeRenameHook& before_rename) {
  if (!make_private_dirs(file.parent_path())) return false;
  std::string error;
  if (atomic_write_file(file, content, &error, before_rename)) return true;
  log_line("FILE: " + error);
  return false;
}

std::optional<std::string> read_whole_file(const fs::path& file, std::size_t max_bytes) {
  std::error_code ec;
  // Refuses folders, pipes and devices before opening them, as reading a pipe could block.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buf[65536];
  // The last, short read sets the fail state but still delivers bytes, so gcount() is tested too.
  // A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.append(buf, static_cast<std::size_t>(in.gcount()));
    if (out.size() > max_bytes) {
      log_line("FILE: " + file.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
      return std::nullopt;
    }
  }
  // Reaching the end is normal here; bad() means a real read error, and the partial text is
  // dropped.
  if (in.bad()) return std::nullopt;
  return out;
}

fs::path default_save_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, since the folder would then depend on the working
  // directory.
  if (xdg && *xdg == '/') return fs::path(xdg) / "droplane-didizu";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "droplane-didizu";
  return fs::current_path() / "droplane-didizu-data";
}

SaveFolder::SaveFolder(fs::path root) {
  std::error_code ec;
  fs::path abs = fs::absolute(root, ec);
  root_ = (ec ? root : abs).lexically_normal();
  // "dir/" normalises to "dir/"; drop the empty last element so prefix tests work.
  if (root_.has_relative_path() && root_.filename().empty()) root_ = root_.parent_path();
}

// Compares whole path elements, so the file need not exist. With root /s/game, "pics/a.png" is
// accepted, "../x" becomes /s/x and is refused, and "/s/game2/x" is refused although its text
// starts with the root's.
std::optional<fs::path> SaveFolder::resolve(std::string_view name) const {
  // System calls end a path at the first NUL, so a name containing one would reach a different
  // file than the one checked.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path given{std::string(name)};
  fs::path full = (given.is_absolute() ? given : root_ / given).lexically_normal();
  // The result must lie strictly below the root.
  auto r = root_.begin();
  auto f = full.begin();
  for (; r != root_.end(); ++r, ++f) {
    if (f == full.end() || *r != *f) return std::nullopt;
  }
  // Refuses the root itself, whether given as its absolute path or as ".", which normalises to the
  // root with an empty last element.
  if (f == full.end() || f->empty()) return std::nullopt;
  for (; f != full.end(); ++f) {
    if (*f == "..") return std::nullopt;
  }
  return full;
}

bool SaveFolder::exists(std::string_view name) const {
  auto p = resolve(name);
  std::error_code ec;
  return p && fs::is_regular_file(*p, ec);
}

std::optional<std::string> SaveFolder::read_text(std::string_view name) const {
  auto p = resolve(name);
  if (!p) return std::nullopt;
  return read_whole_file(*p);
}

bool SaveFolder::write_text(std::string_view name, std::string_view content,
                            const BeforeRenameHook& before_rename) {
  auto p = resolve(name);
  if (!p) {
    log_line("FILE: refused name outside the save folder: " + std::string(name));
    return false;
  }
  return write_file_atomically(*p, content, before_rename);
}

bool SaveFolder::remove(std::string_view name) {
  auto p = resolve(name);
  if (!p) return false;
  std::error_code ec;
  if (fs::is_directory(*p, ec)) return false;
  fs::remove(*p, ec);
  // Judges by what is on disk afterwards, because fs::remove() also returns false for a file that
  // never existed. symlink_status() looks at a link itself, so a dangling link still counts as
  // present.
  return !fs::exists(fs::symlink_status(*p, ec));
}

std::vector<std::string> SaveFolder::list(std::string_view subfolder) const {
  std::vector<std::string> names;
  fs::path dir = root_;
  if (!subfolder.empty()) {
    auto p = resolve(subfolder);
    if (!p) return names;
    dir = *p;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // The separate error code lets an entry whose type cannot be read be skipped without ending
    // the loop, which stops on ec.
    if (it->is_regular_file(sec)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dd
