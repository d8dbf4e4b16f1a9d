/*
 * Scans the arguments from index 1, past the program name, and stops at the first help flag it
 * meets.
 */
#include "base/help.h"

#include <cstdio>
#include <string_view>

namespace dd {

bool answer_help(int argc, char** argv, std::string_view usage) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      std::fputc('\n', stdout);
      return true;
    }
  }
  return false;
}

}  // namespace dd
