#pragma once
// The save folder: every local file of the game lives below one per-user folder.
//
// Names are relative to the folder ("myProfile.dat", "pics/uid.png"). A name that would leave
// the folder (a ".." segment, or an absolute path outside it) is refused; an absolute path that
// lies inside the folder is accepted, so folders handed out by the native layer can be used.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"

namespace dd {

/// Writes content to file atomically: a temporary file in the same folder (mode 0600), fsync,
/// rename over the target, fsync of the folder. On any failure the old file is untouched, the
/// temporary file is removed and false is returned. Creates missing parent folders (0700).
bool write_file_atomically(const std::filesystem::path& file, std::string_view content,
                           const BeforeRenameHook& before_rename = {});

/// Reads a whole file; nullopt when it is missing or unreadable (or larger than max_bytes).
std::optional<std::string> read_whole_file(const std::filesystem::path& file,
                                           std::size_t max_bytes = std::size_t{256} << 20);

/// Claims the first free file name prefix + n + suffix in folder, n counting up from the given
/// value, by creating the file empty (it never replaces an existing file, even one made at the
/// same moment by another program). Sets n to the number used; nullopt when the folder cannot be
/// made or written. Creates the folder (0700) when missing.
std::optional<std::filesystem::path> claim_numbered_file(const std::filesystem::path& folder, std::string_view prefix,
                                                         int& n, std::string_view suffix);

/// The default save folder: $XDG_DATA_HOME/droplane-didizu, else ~/.local/share/droplane-didizu,
/// else ./droplane-didizu-data when neither HOME nor XDG_DATA_HOME is set.
std::filesystem::path default_save_folder();

class SaveFolder {
 public:
  /// Uses root (made absolute); the folder is created (mode 0700) on first write, not here.
  explicit SaveFolder(std::filesystem::path root = default_save_folder());

  /// The folder's absolute path.
  const std::filesystem::path& root() const { return root_; }
  /// Full path for a name, or nullopt when the name is empty or leaves the folder.
  std::optional<std::filesystem::path> resolve(std::string_view name) const;

  /// True when the name is a regular file in the folder.
  bool exists(std::string_view name) const;
  /// Whole file as text (bytes unchanged); nullopt when missing, unreadable or refused.
  std::optional<std::string> read_text(std::string_view name) const;
  /// Replaces the file atomically (see write_file_atomically); false on failure or refused name.
  bool write_text(std::string_view name, std::string_view content,
                  const BeforeRenameHook& before_rename = {});
  /// Deletes the file; true when it is gone afterwards (also when it never existed).
  bool remove(std::string_view name);
  /// Names of the regular files directly in a subfolder ("" = the folder itself), sorted.
  std::vector<std::string> list(std::string_view subfolder = "") const;

 private:
  std::filesystem::path root_;
};

}  // namespace dd
