// The seed archives are written by GNU tar; every file in them must come back whole, and a
// damaged archive must stop the replay instead of quietly replaying fewer inputs.

#include "fuzz/kept_inputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace dd::fuzz {
namespace {

namespace fs = std::filesystem;

class KeptInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "seeds");
    fs::create_directories(dir_ / "target");
  }

  void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Packs the seeds folder the way the kept archives are packed.
  void pack() {
    const std::string command = "tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner -cf '" +
                                (dir_ / "target" / "seeds.tar").string() + "' -C '" + (dir_ / "seeds").string() +
                                "' .";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  test::TempDir temp_{"dd-kept-inputs"};
  const fs::path dir_ = temp_.path();
};

TEST_F(KeptInputs, AFolderGivesItsNamedFilesAndEveryFileOfItsArchiveWhole) {
  std::string binary(1300, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  const std::string block(512, 'b');
  // A long name goes into the header's prefix field.
  const std::string long_name = std::string(90, 'n');
  fs::create_directories(dir_ / "seeds" / std::string(60, 'd'));
  write(dir_ / "seeds" / "empty", "");
  write(dir_ / "seeds" / "binary", binary);
  write(dir_ / "seeds" / "block", block);
  write(dir_ / "seeds" / std::string(60, 'd') / long_name, "deep");
  pack();
  write(dir_ / "target" / "crash-deep", "[[[[");

  const auto inputs = read_kept_inputs(dir_ / "target");
  ASSERT_EQ(inputs.size(), 5u);
  EXPECT_EQ(inputs[0].name, "crash-deep");
  EXPECT_EQ(inputs[0].bytes, "[[[[");
  EXPECT_EQ(inputs[1].name, "seeds.tar:./binary");
  EXPECT_EQ(inputs[1].bytes, binary);
  EXPECT_EQ(inputs[2].name, "seeds.tar:./block");
  EXPECT_EQ(inputs[2].bytes, block);
  EXPECT_EQ(inputs[3].name, "seeds.tar:./" + std::string(60, 'd') + "/" + long_name);
  EXPECT_EQ(inputs[3].bytes, "deep");
  EXPECT_EQ(inputs[4].name, "seeds.tar:./empty");
  EXPECT_EQ(inputs[4].bytes, "");
}

TEST_F(KeptInputs, ADamagedArchiveStopsTheReplay) {
  write(dir_ / "seeds" / "one", std::string(700, 'x'));
  write(dir_ / "seeds" / "two", "y");
  pack();
  const std::string whole = read(dir_ / "target" / "seeds.tar");
  ASSERT_EQ(read_tar(whole, "seeds.tar").size(), 2u);

  std::string bad_size = whole;
  // the first file's size (after the folder's header), 700, ends in a digit that is not octal
  ASSERT_EQ(whole.substr(512 + 124, 11), "00000001274");
  bad_size[512 + 124 + 10] = '8';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut inside a file", whole.substr(0, 512 * 3)},
      {"cut inside the padding after a file", whole.substr(0, 512 * 2 + 710)},
      {"cut before the end marker", whole.substr(0, 512 * 6)},
      {"a size that is no number", bad_size},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_THROW(read_tar(c.bytes, "seeds.tar"), std::runtime_error) << c.name;
}

}  // namespace
}  // namespace dd::fuzz
