// Replays every kept fuzz input through its target: what once crashed, or once reached new
// code, must keep running to its end. The check is that the program survives every input (no
// input may end it, and the server's targets end it on a wrong answer too); a DD_SANITIZE build
// also fails here on any memory or undefined-behaviour error the sanitizers see. One program
// per target: DD_FUZZ_TARGET names its corpus folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#ifndef DD_FUZZ_TARGET
#define DD_FUZZ_TARGET "reply_consumers"
#endif

namespace {

TEST(FuzzCorpus, EveryKeptInputRunsToItsEnd) {
  const std::filesystem::path folder = std::filesystem::path(DD_FUZZ_CORPUS) / DD_FUZZ_TARGET;
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << folder;
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(path.filename().string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
