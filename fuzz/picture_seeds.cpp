// Writes the hostile seeds of the picture corpora: small copies of the pictures made to cost a
// decoder dearly, each still over the limit meant for it (a JPEG with more scans than allowed,
// a PNG with more compressed data than its pixels need) or cut short.
//   droplane-fuzz-picture-seeds /tmp/fz/min   (then packed into the seed archives, fuzz/README.md)

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_pictures.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::puts("usage: droplane-fuzz-picture-seeds DIR...\nWrites the hostile picture seeds into each DIR.");
    return argc < 2 ? 2 : 0;
  }
  const std::vector<std::pair<const char*, std::string>> seeds = {
      {"bomb_repeated_scans.jpg", dd::test::repeated_scan_jpeg(64, 6000)},
      {"bomb_endless_data.png", dd::test::endless_data_png(10, 9000)},
      {"bomb_cut_baseline.jpg", dd::test::cut_jpeg(48, false, 0.6)},
      {"bomb_cut_progressive.jpg", dd::test::cut_jpeg(48, true, 0.6)},
  };
  for (int i = 1; i < argc; ++i)
    for (const auto& [name, bytes] : seeds) {
      std::ofstream out(std::string(argv[i]) + "/" + name, std::ios::binary);
      out << bytes;
      if (!out) {
        std::fprintf(stderr, "cannot write %s/%s\n", argv[i], name);
        return 1;
      }
    }
  return 0;
}
