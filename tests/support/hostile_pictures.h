#pragma once
// Pictures made to cost a decoder dearly, for the tests, the benchmark and the fuzz corpus:
// each is a valid file (or a valid file cut short) whose cost hides in its structure.
//
//   std::string bomb = dd::test::repeated_scan_jpeg(4096, 4'000'000);  // 4 MB, ~125,000 scans

#include <cstddef>
#include <string>

namespace dd::test {

/// A progressive JPEG of `side` x `side` flat grey pixels whose last scan is repeated until
/// the file is about `bytes` long; each copy makes a decoder pass over every block again.
std::string repeated_scan_jpeg(int side, std::size_t bytes);
/// A `side` x `side` PNG whose image data goes on inflating (zeros) after its last row, until
/// the compressed data is about `compressed_bytes` long; the stream is complete and checked.
std::string endless_data_png(int side, std::size_t compressed_bytes);
/// A JPEG of `side` x `side` varied pixels, progressive or baseline, cut to `keep` (0..1) of its length.
std::string cut_jpeg(int side, bool progressive, double keep);
/// A `side` x `side` PNG of varied pixels (a gradient with a pattern), RGB.
std::string varied_png(int side);

}  // namespace dd::test
