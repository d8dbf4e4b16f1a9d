// Runs a fuzz target over every kept input of the folders, archives or files it is given, as a
// plain program: the regular tests replay each corpus this way.

#include <cstdint>
#include <cstdio>
#include <exception>

#include "base/help.h"
#include "fuzz/kept_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: PROGRAM FOLDER_OR_FILE...: runs this fuzz target once over every kept input of the folders, seed archives or files given and says how many it replayed; exits 1 when there was none or an archive is damaged"))
    return 0;
  std::size_t runs = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      for (const auto& input : dd::fuzz::read_kept_inputs(argv[i])) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.data()), input.bytes.size());
        ++runs;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replay: %s\n", e.what());
    return 1;
  }
  std::printf("replayed %zu inputs\n", runs);
  return runs > 0 ? 0 : 1;  // an empty corpus means the corpus went missing
}
