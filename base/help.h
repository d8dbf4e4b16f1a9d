#pragma once
// The --help answer every program of the build gives: its usage on standard output, exit 0,
// before any work starts.

#include <string_view>

namespace dd {

/// True, after printing `usage` and a line break on standard output, when an argument is --help
/// or -h; the caller then returns 0 at once.
bool answer_help(int argc, char** argv, std::string_view usage);

}  // namespace dd
