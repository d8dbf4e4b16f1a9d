// A friend match played by keys alone: the droplane program headless with scripted key events.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/support/paths.h"

namespace dd::test {
namespace {

std::string run_program(const std::string& args) {
  const std::string cmd = program_path("droplane").string() + " " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  return out;
}

/// Every text drawn in the traced frames, in order, every debug line and every line said to
/// a screen reader.
struct Trace {
  std::vector<std::string> texts, log, said;
  bool drew(const std::string& part) const {
    for (const auto& t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
};

Trace read_trace(const std::string& file) {
  Trace t;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto frame = nlohmann::json::parse(line, nullptr, false);
    if (frame.is_discarded()) continue;
    for (const auto& text : frame.value("texts", nlohmann::json::array())) t.texts.push_back(text.value("text", ""));
    for (const auto& l : frame.value("log", nlohmann::json::array())) t.log.push_back(l.get<std::string>());
    for (const auto& l : frame.value("announce", nlohmann::json::array())) t.said.push_back(l.get<std::string>());
  }
  return t;
}

// Seven moves, alternating: column keys, the cursor with Enter, Space and Down. Whoever
// starts drops every one of its pieces in column 1 and wins with the fourth.
TEST(KeyboardPlay, AFriendMatchPlayedByKeysAloneEndsInAResult) {
  TempDir dir("dd-keys");
  {
    std::ofstream script(dir.path() / "keys.txt");
    script << "45 key 1\n"         // first player, column 1
              "85 key Right\n86 key Enter\n"   // friend: cursor from 1 to 2, drop
              "125 key Left\n126 key Space\n"  // first player: back to 1
              "165 key Right\n166 key Down\n"  // friend: 2
              "205 key 1\n245 key 2\n285 key 1\n";
  }
  const std::string d = dir.str();
  run_program("--headless --room Room_Game --seed 3 --frames 380 --data-dir " + d + "/data --input " + d +
              "/keys.txt --trace " + d + "/trace.jsonl --screenshot " + d + "/end.png");
  const Trace t = read_trace(d + "/trace.jsonl");
  std::vector<int> columns;
  for (const auto& line : t.log) {
    const auto at = line.find("\"lastMove\":{\"player\":");
    if (at == std::string::npos) continue;
    const auto row = line.find("\"row\":", at);
    columns.push_back(std::stoi(line.substr(row + 6)));
  }
  EXPECT_EQ(columns, (std::vector<int>{0, 1, 0, 1, 0, 1, 0}));
  EXPECT_TRUE(t.drew(" Win!") || t.drew("Guess Wins!"));
  // A screen reader hears the screen's title, who plays which colour and who begins, every
  // piece where it landed with whose turn follows, and the result with the popup's words.
  ASSERT_GE(t.said.size(), 11u);
  EXPECT_EQ(t.said[0], "Match");
  EXPECT_EQ(t.said[1], "Anonymous plays Red, Guess plays Yellow");
  const std::string first = t.said[2] == "Red's turn" ? "Red" : "Yellow", second = first == "Red" ? "Yellow" : "Red";
  EXPECT_EQ(t.said[2], first + "'s turn");
  EXPECT_EQ(t.said[3], first + ", column 1, row 1. " + second + "'s turn.");
  EXPECT_EQ(t.said[4], second + ", column 2, row 1. " + first + "'s turn.");
  EXPECT_EQ(t.said[7], first + ", column 1, row 3. " + second + "'s turn.");
  EXPECT_EQ(t.said[9], first + ", column 1, row 4. " + first + " wins.");
  EXPECT_TRUE(t.said[10] == "Guess Wins!" || t.said[10].find(" Win!") != std::string::npos) << t.said[10];
}

}  // namespace
}  // namespace dd::test
