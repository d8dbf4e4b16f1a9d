#pragma once
// Where the tests find the source tree and the programs built beside them.

#include <filesystem>
#include <string_view>

namespace dd::test {

/// A file or folder of the source tree, from its path relative to the repository root.
inline std::filesystem::path source_path(std::string_view relative) {
  return std::filesystem::path(DD_TEST_SOURCE_DIR) / relative;
}

/// A program built in this tree (the build's bin/ folder), e.g. program_path("droplane").
inline std::filesystem::path program_path(std::string_view name) {
  return std::filesystem::path(DD_TEST_PROGRAM_DIR) / name;
}

}  // namespace dd::test
