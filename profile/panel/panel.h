#pragma once
// The profile panel of the menu: the player's photo with ranking badge and flag, the nickname
// edited in place, the chooser of a new photo (four built-in pictures and the gallery), the
// ring of small buttons around the photo and the sound button. Name and photo go to
// myProfile.dat and to Users/{uid}; a gallery photo is also uploaded to storage.
//
// Index
//   controller, sliding     Obj_ProfileSection_controller, Obj_ProfileSection_move
//   photo                   Obj_ProfileSection_myPic (photo.cpp)
//   choices                 Obj_ProfileSection_choose_default, _choose_gallery (photo.cpp)
//   ring                    Obj_attached_parrent, Obj_ProfileSection_button and the seven buttons
//   name, sound             Obj_ProfileSection_name, Obj_ProfileSection_sound
//   desktop gallery         Obj_Gallery_desktop (gallery.cpp)
//   placing                 place_profile_panel, place_first_run_profile

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/player_text.h"
#include "profile/geo/geo.h"
#include "runtime/instance.h"
#include "ui/focus/focus.h"
#include "ui/popup/popup.h"

namespace dd {

/// Where the photo rests aside while the chooser is shown.
inline constexpr double kPhotoAsideX = 115;
/// Largest picture the storage takes (its default), in bytes and in pixels a side.
inline constexpr std::uintmax_t kMaxPictureBytes = 4u * 1024u * 1024u;
inline constexpr int kMaxPictureSide = 4096;
/// Why the server would refuse a picture file as the player's photo ("picture larger than
/// 4 MB", "not a PNG or JPEG picture", ...), or "" when it is fine.
std::string picture_refusal(Game& game, const std::string& path);

/// The first-run screen's instructions under its heading.
inline constexpr const char* kFirstRunInstructions = "Tap the photo to choose a picture,\ntap the name to change it.";
/// Longest nickname, in characters.
inline constexpr std::size_t kNameMaxLength = kPlayerNameMaxLength;
/// The built-in profile pictures the chooser offers (the first is the own default).
const std::vector<std::string>& builtin_profile_pictures();

/// Creates myProfile.dat with the first-run values when it is missing; Enter logs the file.
class Obj_ProfileSection_controller : public Instance {
 public:
  void on_create() override;
  void on_step() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_ProfileSection_controller"; }
};

/// Sliding: x moves a fifth of the way to goX every frame, unless timer 0 is running.
class Obj_ProfileSection_move : public Instance {
 public:
  std::optional<double> goX;
  void on_step() override;
};

/// The photo.
class Obj_ProfileSection_myPic : public Obj_ProfileSection_move, public FlagHolder, public FocusHolder {
 public:
  SpriteId spr_profile = kNoSprite;
  SpriteId spr_flag = kNoSprite;
  double ranking = 1000;
  double alpha = 1;
  int login_done = 0;
  std::optional<double> load_porcent;  ///< target of the progress ring, 0..100
  double load_porcent_draw = 0;        ///< what the ring shows
  InstanceId setPhotoListener = kNoone;
  InstanceId userNode_ind = kNoone;    ///< the read of the player's user node (ranking, wins, losses)
  std::string upload_path;             ///< storage path of the upload in progress

  void on_create() override;
  void on_step() override;
  void on_pressed() override;
  /// 0: load the photo; 3: close the chooser; 15: signed in.
  void on_user(int n) override;
  void on_backend_result() override;
  void on_draw() override;
  void on_room_end() override;
  void set_flag(SpriteId flag) override { spr_flag = flag; }
  std::string object_name() const override { return "Obj_ProfileSection_myPic"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;

  /// The photo's press (also run by the edit-photo button).
  void press();
  /// True while the photo counts as visible (alpha above 0.5).
  bool visible_enough() const { return alpha > 0.5; }
  /// Opens the gallery picker (phones: the native one; elsewhere the in-game list).
  void open_gallery();
  /// Applies a chosen gallery picture at a local path.
  void gallery_result(const std::string& path);
  /// Writes a built-in picture's name to the database, keeping the request.
  void choose_builtin(const std::string& sprite_name);

 private:
  void draw_progress_ring();
  void photo_popup(const std::string& text);
};

/// A built-in picture offered by the chooser, drawn at 0.65.
class Obj_ProfileSection_choose_default : public Obj_ProfileSection_move, public FocusHolder {
 public:
  SpriteId spr = kNoSprite;
  void on_create() override;
  void on_step() override;
  void on_pressed() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_ProfileSection_choose_default"; }
  /// "picture N" for the built-in picture N, once it has glided onto the screen.
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

/// The gallery choice.
class Obj_ProfileSection_choose_gallery : public Obj_ProfileSection_move, public FocusHolder {
 public:
  void on_create() override;
  void on_step() override;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_ProfileSection_choose_gallery"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

/// Follows the photo at a fixed offset, with the photo's opacity.
class Obj_attached_parrent : public Instance {
 public:
  double offset_x = 0, offset_y = 0;
  int login_done = 0;
  InstanceId photo = kNoone;
  void on_create() override;
  void on_step() override;

 protected:
  Obj_ProfileSection_myPic* photo_obj() const;
};

/// A ring button: ignores presses while a popup is open or the photo is faded (and, when it
/// needs sign-in, until login_done); an accepted press clicks and runs press().
class Obj_ProfileSection_button : public Obj_attached_parrent, public FocusHolder {
 public:
  void on_pressed() override;
  virtual void press() = 0;
  virtual bool needs_sign_in() const { return false; }
  /// Its name for the keyboard focus: the type's name after "Obj_ProfileSection_".
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

class Obj_ProfileSection_edit_pic : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_ProfileSection_edit_pic"; }
};

class Obj_ProfileSection_statistics : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_ProfileSection_statistics"; }
};

/// Settings; on first use (a profile without every settings key) it opens by itself once the
/// player is signed in, no popup is open and the photo is visible.
class Obj_ProfileSection_setting : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void on_alarm(int n) override;
  void press() override;
  bool needs_sign_in() const override { return true; }
  std::string object_name() const override { return "Obj_ProfileSection_setting"; }
};

class Obj_ProfileSection_Help : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_ProfileSection_Help"; }
};

class Obj_ProfileSection_Share : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_ProfileSection_Share"; }
};

class Obj_ProfileSection_Facebook : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_ProfileSection_Facebook"; }
};

class Obj_ProfileSection_email : public Obj_ProfileSection_button {
 public:
  void on_create() override;
  void press() override;
  std::string object_name() const override { return "Obj_ProfileSection_email"; }
};

/// The nickname, edited in place with the keyboard.
class Obj_ProfileSection_name : public Instance, public FocusHolder {
 public:
  std::string name;
  int active = 0;
  InstanceId myKeyboard_input = kNoone;
  double xOffset = 0;
  FontId font = kNoFont;
  int login_done = 0;
  InstanceId photo = kNoone;
  std::string name_before_edit;  ///< the name when editing began; an empty edit keeps it
  InstanceId name_request = kNoone;  ///< reading the server's name after the local one was lost

  void on_create() override;
  void on_step() override;
  void on_alarm(int n) override;
  void on_global_pressed() override;
  /// A name still being typed when the screen changes is committed, not lost.
  void on_room_end() override;
  /// 0: layout; 1: commit; 15: signed in (the name is sent again, or read back from the
  /// server when the profile file lost it).
  void on_user(int n) override;
  void on_backend_result() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_ProfileSection_name"; }
  /// The drawn name and its edit mark: "name" in the ring, said with the name itself.
  void focus_targets(std::vector<FocusTarget>& out) const override;

  /// The press: toggles editing.
  void press();
  /// Escape (or a phone's back button) while editing: the name is as it was, nothing is saved.
  void cancel_edit();

 private:
  void send_name();
};

/// The sound button: frame 1 on, 0 off.
class Obj_ProfileSection_sound : public Instance, public FocusHolder {
 public:
  int login_done = 0;
  int popup_was_on = 0;  ///< whether a popup was open last frame
  void on_create() override;
  /// Shows the stored state again when a popup closes (the settings popup has a sound switch).
  void on_step() override;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_ProfileSection_sound"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
};

/// The desktop gallery: a list of the pictures in a folder (the player's Pictures folder);
/// while it is open a picture dropped on the window is taken too. The chosen file is copied
/// into the save folder and handed to the native gallery answer.
class Obj_Gallery_desktop : public Obj_Popup_ok {
 public:
  std::vector<std::filesystem::path> files;  ///< the pictures listed (at most kGalleryRows)
  int chosen = -1;

  Obj_Gallery_desktop();
  ~Obj_Gallery_desktop() override;
  void on_create() override;
  void on_step() override;
  void on_end_step() override;
  void on_clean_up() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Gallery_desktop"; }
  /// Its rows (each named by its file), then the OK button.
  void focus_targets(std::vector<FocusTarget>& out) const override;
  /// Lists the pictures of a folder (PNG, JPEG, BMP), sorted by name.
  void list_folder(const std::filesystem::path& folder);
  /// Picks row i: copies the file into the save folder and offers it to the gallery.
  bool choose(int i);
  /// Takes a picture file from anywhere (a row, a dropped file); false when it is no picture
  /// or cannot be copied.
  bool take_file(const std::filesystem::path& file);
  /// Screen-layer y of row i.
  double row_y(int i) const;

 private:
  struct Drops;
  std::unique_ptr<Drops> drops_;
};
inline constexpr int kGalleryRows = 8;
/// The folder the desktop gallery lists: $DROPLANE_PICTURES_DIR, else ~/Pictures.
std::filesystem::path desktop_pictures_folder();

// ---- the player's own writes ----

/// Holds the player's own database writes until they are stored; persistent across rooms.
class PendingOwnWrites : public Instance {
 public:
  struct Write {
    std::string value;           ///< JSON text
    InstanceId request = kNoone; ///< the write in flight
    int failures = 0;
    long long due_frame = -1;    ///< when to send again (-1: not waiting)
  };
  std::map<std::string, Write> writes;  ///< by database path

  void on_create() override;
  void on_step() override;
  void on_backend_result() override;
  void on_draw() override {}
  std::string object_name() const override { return "PendingOwnWrites"; }
};

/// Writes a value of the player's own (JSON text) to a database path and keeps sending it,
/// 1, 2, 4 ... 60 s apart, until the server has stored it; a newer value for the same path
/// replaces one still pending. Returns the first request (its result is published as
/// "RealTime_Node_set").
InstanceId keep_own_write(Game& game, const std::string& path, const std::string& json_value);
/// Stops sending a pending write (the path is about to be changed another way).
void forget_own_write(Game& game, const std::string& path);
/// True while a write to that path waits to be stored.
bool own_write_pending(Game& game, const std::string& path);

/// Places the panel on the menu (photo, name, ring, sound button, country lookup).
void place_profile_panel(Game& game);
/// Places the profile set-up of the first-run screen (photo, name, the file's creation).
void place_first_run_profile(Game& game);

}  // namespace dd
