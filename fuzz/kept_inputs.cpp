/*
 * Turns a path into a name-sorted list of inputs held in memory. read_kept_inputs reads each file
 * whole and passes those ending in .tar to read_tar, which walks the archive header by header. A
 * bad size, a cut archive or an unreadable file throws, so no partial list is returned.
 */
#include "fuzz/kept_inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dd::fuzz {
namespace {

constexpr std::size_t kBlock = 512;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A header field: text up to the first NUL within the field.
std::string field(const std::string& archive, std::size_t at, std::size_t length) {
  const std::string text = archive.substr(at, length);
  return text.substr(0, text.find('\0'));
}

// The size field: octal digits, padded with spaces or NULs.
std::size_t octal_size(const std::string& text, const std::string& where) {
  std::size_t value = 0;
  bool digits = false;
  for (char c : text) {
    // Padding before the digits is skipped, the first after them ends the number: "00000001274"
    // gives 512 + 128 + 56 + 4 = 700.
    if (c == ' ' || c == '\0') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7') throw std::runtime_error(where + ": the size is not an octal number");
    value = value * 8 + static_cast<std::size_t>(c - '0');
    digits = true;
  }
  if (!digits) throw std::runtime_error(where + ": the size is empty");
  return value;
}

// The caller must have checked that a whole block remains at this offset.
bool zero_block(const std::string& archive, std::size_t at) {
  return std::all_of(archive.begin() + static_cast<std::ptrdiff_t>(at),
                     archive.begin() + static_cast<std::ptrdiff_t>(at + kBlock), [](char c) { return c == '\0'; });
}

}  // namespace

std::vector<KeptInput> read_tar(const std::string& archive, const std::string& archive_name) {
  std::vector<KeptInput> files;
  std::size_t at = 0;
  while (true) {
    // The block check below keeps `at` within the archive, so this subtraction cannot wrap; an
    // empty archive fails here.
    if (archive.size() - at < kBlock) throw std::runtime_error(archive_name + ": no end marker");
    if (zero_block(archive, at)) return files;
    // A long path is split between the prefix field (at 345) and the name field (at 0).
    const std::string name = field(archive, at + 345, 155).empty()
                                 ? field(archive, at, 100)
                                 : field(archive, at + 345, 155) + "/" + field(archive, at, 100);
    const std::string where = archive_name + ":" + name;
    const std::size_t size = octal_size(archive.substr(at + 124, 12), where);
    const char type = archive[at + 156];
    at += kBlock;
    // the file's blocks, padding included, must all be there
    const std::size_t blocks = (size + kBlock - 1) / kBlock;
    // Compared in blocks, so a huge size cannot overflow an end offset; 700 bytes need 2 blocks.
    if (blocks > (archive.size() - at) / kBlock) throw std::runtime_error(where + ": the file runs past the archive's end");
    // Other entry types, such as folders, are not kept, but their blocks are still stepped over.
    if (type == '0' || type == '\0') files.push_back({where, archive.substr(at, size)});
    at += blocks * kBlock;
  }
}

std::vector<KeptInput> read_kept_inputs(const std::filesystem::path& path) {
  std::vector<KeptInput> inputs;
  const auto add = [&](const std::filesystem::path& file) {
    std::string bytes = read_file(file);
    if (file.extension() == ".tar") {
      for (auto& input : read_tar(bytes, file.filename().string())) inputs.push_back(std::move(input));
    } else {
      inputs.push_back({file.filename().string(), std::move(bytes)});
    }
  };
  if (std::filesystem::is_directory(path)) {
    // Subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.is_regular_file()) add(entry.path());
  } else {
    add(path);
  }
  // Directory order is unspecified; sorting makes replays repeatable.
  std::sort(inputs.begin(), inputs.end(), [](const KeptInput& a, const KeptInput& b) { return a.name < b.name; });
  return inputs;
}

}  // namespace dd::fuzz
