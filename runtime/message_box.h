#pragma once
// The message box a player sees when the game calls platform().show_message(text).
//
// show_message() returns at once; the Game takes each new message from the platform and shows
// it as a modal panel drawn over everything in the screen layer, after every draw-GUI event, so
// it appears on whatever screen is up. Several messages queue and are shown one after another.
// While a box is open it takes the frame's pointer and key presses: a press and release on OK,
// or Enter or Escape, closes it; nothing of that frame's pointer, keys or typed text reaches the
// instances behind. Closing answers the message through platform().answer_message(), so the game
// sees the answer from platform().poll_messages() as with any other platform result.
//
// Games made with GameOptions::auto_acknowledge_messages (the test helpers) never see a box:
// the platform answers each message at once.

#include <cstdint>
#include <deque>
#include <string>

#include "runtime/platform/platform.h"
#include "runtime/sprite.h"

namespace dd {

class Game;

/// Where the parts of the open box are, in GUI units.
struct MessageBoxLayout {
  double panel_x1 = 0, panel_y1 = 0, panel_x2 = 0, panel_y2 = 0;
  double text_x = 0, text_y = 0;  ///< top centre of the wrapped text
  double text_scale = 1;          ///< the box font drawn at this scale
  double wrap_w = 0;              ///< wrapping width at that scale
  double ok_x1 = 0, ok_y1 = 0, ok_x2 = 0, ok_y2 = 0;
  double radius = 0;
};

class MessageBoxPresenter {
 public:
  explicit MessageBoxPresenter(Game& game) : game_(game) {}

  /// Moves messages shown since the last call from the platform into the queue.
  void collect();
  /// After the frame's input is applied: while a box is open, acts on OK / Enter / Escape and
  /// keeps the frame's pointer, keys and typed text from the instances.
  void handle_input();
  /// Draws the open box over the screen layer (after draw GUI).
  void draw();

  /// True while a box is on screen.
  bool open() const { return !queue_.empty(); }
  /// Text of the box on screen ("" when none).
  std::string text() const { return open() ? queue_.front().text : std::string(); }
  /// Messages waiting, the one on screen included.
  std::size_t waiting() const { return queue_.size(); }
  /// Layout of the open box for the current GUI size.
  MessageBoxLayout layout();

  /// Name of the font the box text is drawn in.
  static constexpr const char* kFontName = "message box";

 private:
  FontId font();
  void close_front();

  Game& game_;
  std::deque<MessageBox> queue_;
  FontId font_ = kNoFont;
  bool ok_armed_ = false;  // the pointer went down on OK and has not come up yet
};

}  // namespace dd
