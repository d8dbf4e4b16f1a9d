#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
//
//   dd::test::TempDir dir("dd-files");
//   SaveFolder folder(dir.path() / "save");

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace dd::test {

class TempDir {
 public:
  /// Creates <temp>/<prefix>-XXXXXX (a unique name); throws when it cannot.
  explicit TempDir(const std::string& prefix = "dd-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The path as text, for APIs and messages that take a string.
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace dd::test
