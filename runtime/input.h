#pragma once
// Pointer and keyboard input as seen by one frame.
//
// The host (desktop window, headless run, input replay, a test) feeds raw events in window pixels;
// at the start of each frame they are applied, so "pressed this frame" and "released this frame"
// hold for exactly one frame. The first touch counts as the mouse. Room and GUI coordinates come
// from Game (they need the camera); this class only knows window pixels.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace dd {

/// Key codes: printable keys are their lower-case character; the rest are the constants below.
using Key = std::int32_t;
inline constexpr Key kKeyNone = 0;
inline constexpr Key kKeyBackspace = 8;
inline constexpr Key kKeyTab = 9;
inline constexpr Key kKeyLineFeed = 10;  ///< what a phone's Done key reports
inline constexpr Key kKeyEnter = 13;
inline constexpr Key kKeyEscape = 27;
inline constexpr Key kKeySpace = 32;
inline constexpr Key kKeyDelete = 127;
inline constexpr Key kKeyRight = 0x4000004F;
inline constexpr Key kKeyLeft = 0x40000050;
inline constexpr Key kKeyDown = 0x40000051;
inline constexpr Key kKeyUp = 0x40000052;
inline constexpr Key kKeyF1 = 0x4000003A;  ///< F2..F12 follow in order
inline constexpr Key kKeyInsert = 0x40000049;
inline constexpr Key kKeyBack = 0x4000010E;  ///< the phone's back button
inline constexpr Key kKeyLeftCtrl = 0x400000E0;
inline constexpr Key kKeyLeftShift = 0x400000E1;
inline constexpr Key kKeyRightCtrl = 0x400000E4;
inline constexpr Key kKeyRightShift = 0x400000E5;

/// Key code for a name as scripts write it ("Escape", "Enter", "Backspace", "Space", "Left",
/// "Insert", "Back", "Ctrl", "Shift", "a", "F5"...); kKeyNone when unknown. Case-insensitive.
Key key_from_name(const std::string& name);

/// One key press or one piece of typed text of a frame, in the order they came.
struct KeyStroke {
  Key key = kKeyNone;  ///< the key that went down; kKeyNone for typed text
  std::string text;    ///< the typed text (UTF-8) when key is kKeyNone
};

class Input {
 public:
  // ---- raw events (window pixels); applied at the start of the next frame ----
  /// Pointer (mouse button 1 or first touch) goes down at window pixel (wx, wy).
  void push_press(double wx, double wy);
  /// Pointer goes up at (wx, wy).
  void push_release(double wx, double wy);
  /// Pointer moves to (wx, wy) (held or not).
  void push_move(double wx, double wy);
  /// A key goes down (repeats ignored) / up.
  void push_key_down(Key key);
  void push_key_up(Key key);
  /// A key goes down now and up in the following frame (one complete key press).
  void push_key_tap(Key key);
  /// Typed text (UTF-8) arriving from the keyboard or the on-screen keyboard.
  void push_text(const std::string& utf8);
  /// What typing produces: a key tap for each ASCII character (lower-case code) and the text.
  void push_typing(const std::string& utf8);

  /// Applies queued events; called by Game at the start of every frame.
  void begin_frame();
  /// Takes this frame's input away from the game (a modal box on top has used it): nothing is
  /// pressed, released or held, and the keys and text of this frame are undone (the typed-text
  /// buffer, last key and last character are as before the frame). Held keys stay tracked.
  void block_frame();
  /// True in a frame after block_frame().
  bool frame_blocked() const { return blocked_; }

  // ---- pointer (window pixels) ----
  double window_x() const { return wx_; }
  double window_y() const { return wy_; }
  /// Pointer went down in this frame.
  bool pointer_pressed() const { return pressed_; }
  /// Pointer is down now (false in a frame whose input was taken by block_frame).
  bool pointer_held() const { return held_ && !blocked_; }
  /// Pointer went up in this frame.
  bool pointer_released() const { return released_; }

  // ---- keyboard ----
  /// Key is held now.
  bool key_check(Key key) const { return held_keys_.count(key) != 0; }
  /// Key went down in this frame.
  bool key_pressed(Key key) const { return pressed_keys_.count(key) != 0; }
  /// Key went up in this frame.
  bool key_released(Key key) const { return released_keys_.count(key) != 0; }
  /// Any key went down in this frame.
  bool any_key_pressed() const { return !pressed_keys_.empty(); }
  /// Every key press and typed text of this frame in order, however many came in one frame
  /// (a key pressed twice is there twice).
  const std::vector<KeyStroke>& key_strokes() const { return strokes_; }
  /// Typed-text buffer: text typed since it was last emptied (the game empties or sets it).
  std::string& keyboard_string() { return keyboard_string_; }
  /// Text was typed in this frame (with or without a key going down).
  bool text_arrived() const { return text_arrived_; }
  /// The code of the last key that went down (kKeyNone before any).
  Key keyboard_lastkey() const { return last_key_; }
  void set_keyboard_lastkey(Key key) { last_key_ = key; }
  /// The last character typed (UTF-8, "" before any).
  const std::string& keyboard_lastchar() const { return last_char_; }

  // ---- text input (on-screen keyboard on phones) ----
  /// Shows the on-screen keyboard (phones) / starts text events (desktop).
  void start_text_input();
  /// Hides it again.
  void stop_text_input();
  /// True between start and stop, or until the player dismisses the on-screen keyboard.
  bool text_input_active() const { return text_input_; }
  /// The player dismissed the on-screen keyboard (host or test); text input ends.
  void dismiss_text_input() { text_input_ = false; }
  /// Counts of start/stop calls, so tests can check the keyboard was shown or hidden.
  int text_input_starts() const { return text_starts_; }
  int text_input_stops() const { return text_stops_; }

 private:
  enum class Kind { press, release, move, key_down, key_up, text };
  struct Event {
    Kind kind;
    double x = 0, y = 0;
    Key key = 0;
    std::string text;
  };
  std::vector<Event> queue_;
  std::vector<Key> release_next_, deferred_up_;
  double wx_ = 0, wy_ = 0;
  bool pressed_ = false, held_ = false, released_ = false, blocked_ = false, text_arrived_ = false;
  std::string string_before_, last_char_before_;
  Key last_key_before_ = kKeyNone;
  std::set<Key> held_keys_, pressed_keys_, released_keys_;
  std::vector<KeyStroke> strokes_;
  std::string keyboard_string_;
  Key last_key_ = kKeyNone;
  std::string last_char_;
  bool text_input_ = false;
  int text_starts_ = 0, text_stops_ = 0;
};

}  // namespace dd
