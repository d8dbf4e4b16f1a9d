// dd-profile-art-preview FOLDER: writes every profile picture (each frame) as a PNG file.
#include <filesystem>
#include <iostream>

#include "art/profile/profile_art.h"
#include "base/help.h"

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: dd-profile-art-preview FOLDER: writes every picture of the profile screens (each frame) as a PNG file into FOLDER"))
    return 0;
  if (argc != 2) {
    std::cerr << "usage: dd-profile-art-preview FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Creates missing parent folders too, and accepts a folder that exists.
  std::filesystem::create_directories(folder);
  dd::Game game;
  dd::register_profile_art(game);
  // This list supplies only the names; the saved pixels come from the game's sprites, so
  // registration has to come first.
  for (const dd::ProfilePicture& p : dd::draw_profile_art()) {
    const dd::SpriteId id = game.sprites().find(p.name);
    for (int f = 0; f < game.sprites().frames(id); ++f) {
      // Frame 0 keeps the plain name and later frames get their number, as in NAME.png,
      // NAME_1.png, NAME_2.png.
      const auto file = folder / (p.name + (f ? "_" + std::to_string(f) : "") + ".png");
      if (!game.sprites().save_png(id, f, file.string())) std::cerr << "cannot write " << file << "\n";
    }
  }
  return 0;
}
