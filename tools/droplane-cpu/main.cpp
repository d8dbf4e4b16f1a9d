// droplane-cpu: what the CPU's finders and counting functions say about positions.
//
// Reads one position per line from standard input: the seven column strings of a match
// record's board (bottom row first) and the piece value, e.g.
//   120000 000000 000000 000000 000000 000000 000000 1
// and writes one JSON object per line: every finder's column, the counting functions,
// CheckWin, and the three move tests for each column. Blank lines and lines starting with '#' are
// skipped; a line that is not a position gives {"error": ...} and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/core/cpu_core.h"

namespace {

using nlohmann::json;

constexpr const char* kUsage =
    "usage: droplane-cpu [--seed N]\n"
    "  reads lines \"c0 c1 c2 c3 c4 c5 c6 v\" (column strings bottom row first, v = 1 or 2)\n"
    "  and prints one JSON object per line: every finder's column, the counting functions\n"
    "  and CheckWin, and the move tests WinPlace, SurePlace, KeepPlace for each column.\n"
    "  --seed fixes PutRandom's draws (default 1).\n";

json analyse(const dd::Board& board, int v, const dd::RandomReal& random) {
  json out = json::object();
  out["board"] = dd::encode_board(board);
  out["piece"] = v;
  out["CheckWin"] = dd::Script_Droplane_CheckWin(board).to_json();
  out["WinPotsNumber"] = dd::Script_Droplane_WinPotsNumber(board, v);
  out["WinPotsNumber_Inmediate"] = dd::Script_Droplane_WinPotsNumber_Inmediate(board, v);
  out["WinRowPots"] = dd::Script_Droplane_WinRowPots(board, v);
  out["WinRowPotPosition"] = dd::Script_Droplane_WinRowPotPosition(board, v);
  out["FilesOwner"] = dd::Script_Droplane_FilesOwner(board, v);
  for (dd::Finder f : dd::kAllFinders) out[std::string(dd::finder_name(f))] = dd::run_finder(f, board, v, random);
  // The move tests, column by column, for reading a finder's answer.
  json win = json::array(), sure = json::array(), keep = json::array();
  for (int c = 0; c < dd::kColumns; ++c) {
    win.push_back(dd::Script_Droplane_WinPlace(board, c, v));
    sure.push_back(dd::Script_Droplane_SurePlace(board, c, v));
    keep.push_back(dd::Script_Droplane_KeepPlace(board, c, v));
  }
  out["WinPlace"] = win;
  out["SurePlace"] = sure;
  out["KeepPlace"] = keep;
  return out;
}

// Parses "c0 … c6 v"; returns the reason when the line is not a position.
std::string parse_line(const std::string& line, dd::Board& board, int& v) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() != 8) return "expected seven column strings and a piece value, got " + std::to_string(words.size()) + " words";
  json columns = json::array();
  for (int c = 0; c < 7; ++c) columns.push_back(words[c]);
  std::string reason;
  const auto decoded = dd::decode_board(columns, &reason);
  if (!decoded) return reason;
  if (words[7] != "1" && words[7] != "2") return "piece value must be 1 or 2";
  board = *decoded;
  v = words[7][0] - '0';
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  dd::SeededRandom generator(seed);
  const dd::RandomReal random = std::ref(generator);
  int status = 0;
  int number = 0;
  for (std::string line; std::getline(std::cin, line);) {
    ++number;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    dd::Board board;
    int v = 1;
    const std::string reason = parse_line(line, board, v);
    if (!reason.empty()) {
      std::cout << json{{"error", "line " + std::to_string(number) + ": " + reason}}.dump() << '\n';
      status = 1;
      continue;
    }
    std::cout << analyse(board, v, random).dump() << '\n';
  }
  return status;
}
