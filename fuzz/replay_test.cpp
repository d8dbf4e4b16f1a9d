// Replays every kept fuzz input (the seed archive and the named crash inputs) through its
// target: what once crashed, or once reached new code, must keep running to its end. The check
// is that the program survives every input (no input may end it, and the server's targets end it
// on a wrong answer too); a DD_SANITIZE build also fails here on any memory or undefined-behaviour
// error the sanitizers see. One program per target: DD_FUZZ_TARGET names its corpus folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "fuzz/kept_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#ifndef DD_FUZZ_TARGET
#define DD_FUZZ_TARGET "reply_consumers"
#endif

namespace {

TEST(FuzzCorpus, EveryKeptInputRunsToItsEnd) {
  const std::filesystem::path folder = std::filesystem::path(DD_FUZZ_CORPUS) / DD_FUZZ_TARGET;
  const auto inputs = dd::fuzz::read_kept_inputs(folder);
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << folder;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.data()), input.bytes.size());
  }
}

}  // namespace
