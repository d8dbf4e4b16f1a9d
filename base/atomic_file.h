#pragma once
// Replacing a file whole, so that a crash at any moment leaves either the old or the new content.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace dd {

/// Run after the new content is written and flushed to its temporary file, before the rename
/// that makes it visible. Returning false abandons the write (the old file stays); tests use it
/// to simulate a crash or a full disk at the worst moment.
using BeforeRenameHook = std::function<bool(const std::filesystem::path& temp_file)>;

/// Writes `content` to `file` atomically: a temporary file beside it (mode 0600), fsync, rename
/// over the target, fsync of the folder. The folder must exist. On any failure the old file is
/// untouched, the temporary file is removed, `*error` (when given) says what failed, and the
/// result is false.
bool atomic_write_file(const std::filesystem::path& file, std::string_view content, std::string* error = nullptr,
                       const BeforeRenameHook& before_rename = {});

}  // namespace dd
