// dd-match-art-preview FOLDER: writes every picture of the game screen (each frame) as a PNG file.
#include <filesystem>
#include <iostream>

#include "art/match/match_art.h"
#include "base/help.h"

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: dd-match-art-preview FOLDER: writes every picture of the game screen (each frame) as a PNG file into FOLDER"))
    return 0;
  if (argc != 2) {
    std::cerr << "usage: dd-match-art-preview FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  dd::GameOptions options;
  options.headless = true;
  dd::Game game(options);
  dd::register_match_art(game);
  dd::Sprites& sprites = game.sprites();
  // Sprite ids count up from the first one registered.
  int seen = 0;
  for (dd::SpriteId id = 0; seen < sprites.count() && id < 100000; ++id) {
    if (!sprites.exists(id)) continue;
    ++seen;
    for (int f = 0; f < sprites.frames(id); ++f) {
      const auto file = folder / (sprites.name(id) + (f ? "_" + std::to_string(f) : "") + ".png");
      if (!sprites.save_png(id, f, file.string())) std::cerr << "cannot write " << file << "\n";
    }
  }
  return 0;
}
