// The desktop gallery: the player picks one of the pictures of their Pictures folder.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "profile/panel/panel.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/host.h"
#include "runtime/platform/native.h"

namespace dd {

namespace {

// Goes by the extension alone, in lower case, so "A.JPG" passes; the content is not looked at.
bool is_picture(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which plain char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

// Distance between row centres. A row is drawn 58 high (35 - 6 to each side of its centre), which
// leaves a gap of 12 to the next.
constexpr double kRowHeight = 70;

}  // namespace

// Files dropped on the window while the gallery is open, taken at the next step.
struct Obj_Gallery_desktop::Drops {
  std::unique_ptr<DroppedFiles> files;
  void stop() { files.reset(); }
};

Obj_Gallery_desktop::Obj_Gallery_desktop() : drops_(std::make_unique<Drops>()) {}

// Stopping twice does no harm: on_clean_up may have reset the pointer already.
Obj_Gallery_desktop::~Obj_Gallery_desktop() { drops_->stop(); }

// The environment variable wins over HOME. With neither set the path is empty, which list_folder
// takes as nothing to list.
std::filesystem::path desktop_pictures_folder() {
  if (const char* dir = std::getenv("DROPLANE_PICTURES_DIR"); dir && *dir) return dir;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Pictures";
  return {};
}

void Obj_Gallery_desktop::on_create() {
  Obj_Popup_ok::on_create();
  set_background(kSprPopupLong);
  compute_layout();
  title = "Pictures";
  list_folder(desktop_pictures_folder());
  drops_->files = std::make_unique<DroppedFiles>();
}

void Obj_Gallery_desktop::on_clean_up() { drops_->stop(); }

void Obj_Gallery_desktop::on_step() {
  Obj_Popup_ok::on_step();
  // After stop() there is no DroppedFiles object, so the list is simply empty.
  const std::vector<std::string> dropped = drops_->files ? drops_->files->take() : std::vector<std::string>{};
  // Several files can arrive in one step; exit_ is tested before each, so none is taken once the
  // popup is closing.
  for (const std::string& path : dropped)
    if (!exit_ && take_file(path)) leave(0);
}

void Obj_Gallery_desktop::list_folder(const std::filesystem::path& folder) {
  files.clear();
  // With an error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  std::error_code ec;
  if (!folder.empty())
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.is_regular_file(ec) && is_picture(entry.path())) files.push_back(entry.path());
  // Sorted before the cut, because a directory is read in no particular order: the rows kept are
  // the first by path.
  std::sort(files.begin(), files.end());
  if (files.size() > static_cast<std::size_t>(kGalleryRows)) files.resize(kGalleryRows);
  text = files.empty() ? "No pictures in " + folder.string() + "\nDrop a picture on the window" : "";
}

// Row 0 is centred at title_y + 110, row 2 at title_y + 250.
double Obj_Gallery_desktop::row_y(int i) const { return title_y + 110 + i * kRowHeight; }

// chosen changes only after the file was really taken, so a failed pick leaves the earlier value.
bool Obj_Gallery_desktop::choose(int i) {
  if (i < 0 || i >= static_cast<int>(files.size())) return false;
  if (!take_file(files[i])) return false;
  chosen = i;
  return true;
}

bool Obj_Gallery_desktop::take_file(const std::filesystem::path& file) {
  Game& g = game();
  std::error_code ec;
  if (!is_picture(file) || !std::filesystem::is_regular_file(file, ec)) {
    log_line("FILE: only PNG, JPEG and BMP pictures can be taken");
    return false;
  }
  // The picture is copied into the save folder, where the upload and the picture loader read.
  const std::string name = "gallery/picked" + file.extension().string();
  // The name depends only on the extension: holiday.png becomes gallery/picked.png, and the next
  // PNG overwrites it.
  const auto target = g.save_folder().resolve(name);
  if (target) {
    std::filesystem::create_directories(target->parent_path(), ec);
    if (!ec) std::filesystem::copy_file(file, *target, std::filesystem::copy_options::overwrite_existing, ec);
  }
  auto* desktop = dynamic_cast<DesktopNativeLayer*>(&g.native());
  // ec holds the result of the last file step that ran, so a failed folder creation or copy ends
  // here too. The cast gives null when the native layer is not the desktop one.
  if (!target || ec || !desktop || !desktop->offer_gallery_file(*target)) {
    log_line("FILE: the chosen picture could not be taken");
    return false;
  }
  return true;
}

void Obj_Gallery_desktop::on_end_step() {
  Obj_Popup_ok::on_end_step();
  // The base step can close the popup, so its state is checked before the press is used.
  if (!alive() || exit_) return;
  Game& g = game();
  if (!g.input().pointer_pressed()) return;
  for (int i = 0; i < static_cast<int>(files.size()); ++i) {
    // The area that takes a press is wider and higher than the drawn box (260 against 250 to each
    // side, 35 against 29 up and down).
    if (std::abs(g.mouse_gui_y() - row_y(i)) < kRowHeight / 2 && std::abs(g.mouse_gui_x() - x) < 260) {
      popup_click(g);
      if (choose(i)) leave(0);
      return;
    }
  }
}

void Obj_Gallery_desktop::focus_targets(std::vector<FocusTarget>& out) const {
  // The rows list one folder, so each file name tells its row apart in the ring.
  for (int i = 0; i < static_cast<int>(files.size()); ++i)
    out.push_back({Layer::gui, x, row_y(i), 250, kRowHeight / 2 - 6, files[i].filename().string()});
  Obj_Popup_ok::focus_targets(out);
}

void Obj_Gallery_desktop::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  d.set_font(g.fonts().find(kFontTexts20));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  for (int i = 0; i < static_cast<int>(files.size()); ++i) {
    const double ry = row_y(i);
    // Only the box is translucent; alpha returns to 1 before the file name is drawn over it.
    d.set_alpha(0.25);
    d.set_color(kWhite);
    d.roundrect(x - 250, ry - kRowHeight / 2 + 6, x + 250, ry + kRowHeight / 2 - 6, 14, false);
    d.set_alpha(1);
    d.text(x, ry, files[i].filename().string());
  }
  // With pictures listed the body text is empty; say that a dropped picture works as well.
  if (!files.empty()) d.text(x, button_y - 110, "or drop a picture on the window");
}

}  // namespace dd
