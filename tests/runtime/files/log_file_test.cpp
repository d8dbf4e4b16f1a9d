// The log file keeps every line and rotates at its bound, keeping a fixed number of old files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/files/log_file.h"

namespace dd {
namespace {

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RotatingLogFile, RotatesPastItsBoundAndKeepsTwoOldFiles) {
  const auto dir = std::filesystem::temp_directory_path() / ("dd-log-file-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  {
    RotatingLogFile log(dir / "droplane.log", 20, 2);  // 20 bytes: two 9-byte lines a file
    ASSERT_TRUE(log.ok());
    for (int i = 1; i <= 7; ++i) log.write("line " + std::to_string(i) + "..");
  }
  EXPECT_EQ(text_of(dir / "droplane.log"), "line 7..\n");
  EXPECT_EQ(text_of(dir / "droplane.log.1"), "line 5..\nline 6..\n");
  EXPECT_EQ(text_of(dir / "droplane.log.2"), "line 3..\nline 4..\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "droplane.log.3"));  // lines 1 and 2 are gone
  {
    RotatingLogFile again(dir / "droplane.log", 20, 2);  // a new run appends
    again.write("line 8..");
  }
  EXPECT_EQ(text_of(dir / "droplane.log"), "line 7..\nline 8..\n");
  std::filesystem::remove_all(dir);
  // A place that cannot hold a file: not ok, and writing does nothing.
  RotatingLogFile nowhere("/proc/dd-no-such-place/droplane.log");
  EXPECT_FALSE(nowhere.ok());
  nowhere.write("dropped");
}

}  // namespace
}  // namespace dd
