#pragma once
// The kept inputs of a fuzz target: a folder of files, where a `.tar` file among them is a seed
// archive whose files each count as one input.

#include <filesystem>
#include <string>
#include <vector>

namespace dd::fuzz {

/// One kept input: where it came from ("seeds.tar:abc" for a file in an archive) and its bytes.
struct KeptInput {
  std::string name;
  std::string bytes;
};

/// Every input under `path` (a folder, an archive or one file), sorted by name; throws
/// std::runtime_error on an unreadable file or a damaged archive.
std::vector<KeptInput> read_kept_inputs(const std::filesystem::path& path);

/// The regular files of a ustar archive held in `archive`; throws std::runtime_error when it is
/// damaged (a size past its end, a bad number, no end marker).
std::vector<KeptInput> read_tar(const std::string& archive, const std::string& archive_name);

}  // namespace dd::fuzz
