// Writes every menu picture into a folder as PNG files (one file per frame).
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "art/menu/menu_art.h"
#include "base/help.h"

int main(int argc, char** argv) {
  // A help request ends the run here, before anything is drawn.
  if (dd::answer_help(argc, argv, "usage: dd-menu-art-preview [FOLDER]: writes every menu picture (each frame) as a PNG file into FOLDER (the current folder unless given)"))
    return 0;
  const std::string dir = argc > 1 ? argv[1] : ".";
  for (const dd::MenuPicture& p : dd::draw_menu_art()) {
    for (std::size_t i = 0; i < p.frames.size(); ++i) {
      const dd::PixelFrame& f = p.frames[i];
      std::vector<unsigned char> bytes;
      // Each pixel is one 32-bit value with red in its top byte, so shifting by 24, 16, 8 and 0
      // gives the R, G, B, A order the PNG writer expects on any byte order: 0xFF8000FF becomes
      // 255, 128, 0, 255.
      for (std::uint32_t v : f.rgba)
        for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<unsigned char>(v >> shift));
      const std::string file = dir + "/" + p.name + "_" + std::to_string(i) + ".png";
      // The last argument is the row stride, rows being packed without padding.
      if (!stbi_write_png(file.c_str(), f.width, f.height, 4, bytes.data(), f.width * 4)) {
        std::fprintf(stderr, "FILE: cannot write %s\n", file.c_str());
        return 1;
      }
    }
  }
  return 0;
}
