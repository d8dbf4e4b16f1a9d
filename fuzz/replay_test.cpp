// Replays every kept fuzz input through its target: what once crashed, or once reached new
// code, must keep running to its end. The check is that the program survives every input (no
// reply may end it); a DD_SANITIZE build also fails here on any memory or undefined-behaviour
// error the sanitizers see.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpus, EveryKeptReplyConsumerInputRunsToItsEnd) {
  const std::filesystem::path folder = std::filesystem::path(DD_FUZZ_CORPUS) / "reply_consumers";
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
