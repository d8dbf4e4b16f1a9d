// Runs a fuzz target over every kept input of the folders, archives or files it is given, as a
// plain program: the regular tests replay each corpus this way.

#include <cstdint>
#include <cstdio>
#include <exception>

#include "fuzz/kept_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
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
