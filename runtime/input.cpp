// Input: queued raw events applied once per frame.
#include "runtime/input.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"

namespace dd {

// Turns key names into key codes and gathers pointer, key and text events in a queue that
// begin_frame drains in arrival order. Draining updates two kinds of state: what lasts across
// frames, such as held keys and the typed buffer, and what holds for one frame, such as presses
// and strokes. block_frame relies on the snapshots begin_frame takes, so it must follow it within
// the same frame.
Key key_from_name(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Comes before the function-key test, so a lone "f" is the letter key.
  if (n.size() == 1) return static_cast<unsigned char>(n[0]);
  static const struct {
    const char* name;
    Key key;
  } kNames[] = {{"backspace", kKeyBackspace}, {"tab", kKeyTab},       {"enter", kKeyEnter},   {"return", kKeyEnter},
                {"escape", kKeyEscape},       {"esc", kKeyEscape},    {"space", kKeySpace},   {"delete", kKeyDelete},
                {"right", kKeyRight},         {"left", kKeyLeft},     {"down", kKeyDown},     {"up", kKeyUp},
                {"linefeed", kKeyLineFeed},   {"insert", kKeyInsert}, {"back", kKeyBack},     {"ctrl", kKeyLeftCtrl},
                {"shift", kKeyLeftShift}};
  for (const auto& k : kNames)
    if (n == k.name) return k.key;
  if (n.size() >= 2 && n[0] == 'f' && std::all_of(n.begin() + 1, n.end(), ::isdigit)) {
    const int f = std::stoi(n.substr(1));
    // "F5" gives f = 5 and so kKeyF1 + 4; "f0" and "f13" fall through to kKeyNone.
    if (f >= 1 && f <= 12) return kKeyF1 + (f - 1);
  }
  return kKeyNone;
}

void Input::push_press(double wx, double wy) { queue_.push_back({Kind::press, wx, wy, 0, {}}); }
void Input::push_release(double wx, double wy) { queue_.push_back({Kind::release, wx, wy, 0, {}}); }
void Input::push_move(double wx, double wy) { queue_.push_back({Kind::move, wx, wy, 0, {}}); }
void Input::push_key_down(Key key) { queue_.push_back({Kind::key_down, 0, 0, key, {}}); }
void Input::push_key_up(Key key) { queue_.push_back({Kind::key_up, 0, 0, key, {}}); }
void Input::push_key_tap(Key key) {
  push_key_down(key);
  release_next_.push_back(key);
}
void Input::push_text(const std::string& utf8) { queue_.push_back({Kind::text, 0, 0, 0, utf8}); }
void Input::push_typing(const std::string& utf8) {
  // Bytes of multi-byte UTF-8 characters get no tap and arrive only in the text. "A" taps 'a' but
  // is typed as "A", and all the taps queue ahead of the text.
  for (unsigned char c : utf8)
    if (c < 0x80) push_key_tap(static_cast<Key>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  push_text(utf8);
}


void Input::begin_frame() {
  pressed_ = released_ = blocked_ = text_arrived_ = false;
  string_before_ = keyboard_string_;
  last_char_before_ = last_char_;
  last_key_before_ = last_key_;
  pressed_keys_.clear();
  released_keys_.clear();
  strokes_.clear();
  // Keys tapped in the previous frame go up now (before this frame's events).
  std::vector<Key> up;
  up.swap(deferred_up_);
  for (Key k : up)
    if (held_keys_.erase(k)) released_keys_.insert(k);
  std::vector<Event> events;
  events.swap(queue_);
  // Second half of a tap: its key-down is applied below in this frame, and its key now waits in
  // deferred_up_ for the next begin_frame. The swap also leaves release_next_ empty.
  deferred_up_.swap(release_next_);
  for (const auto& e : events) {
    switch (e.kind) {
      case Kind::press:
        wx_ = e.x;
        wy_ = e.y;
        // A press and a release in one frame both count; held follows the last one.
        pressed_ = true;
        held_ = true;
        break;
      case Kind::release:
        wx_ = e.x;
        wy_ = e.y;
        // A release with no press before it moves the pointer but does not count as released.
        if (held_) released_ = true;
        held_ = false;
        break;
      case Kind::move:
        wx_ = e.x;
        wy_ = e.y;
        break;
      case Kind::key_down:
        // A repeated key-down of a held key adds no press or stroke. Backspace is exempt, so
        // holding it keeps deleting.
        if (!held_keys_.count(e.key) || e.key == kKeyBackspace) {
          pressed_keys_.insert(e.key);
          strokes_.push_back({e.key, {}});
        }
        held_keys_.insert(e.key);
        last_key_ = e.key;
        if (e.key == kKeyBackspace) keyboard_string_ = utf8_drop_last(std::move(keyboard_string_));
        break;
      case Kind::key_up:
        if (held_keys_.erase(e.key)) released_keys_.insert(e.key);
        break;
      case Kind::text:
        if (!e.text.empty()) {
          strokes_.push_back({kKeyNone, e.text});
          keyboard_string_ += e.text;
          last_char_ = utf8_last(e.text, 1);
          text_arrived_ = true;
        }
        break;
    }
  }
}

// Also drops any change made to the typed buffer since begin_frame. held_ and held_keys_ stay, so
// a later release is still recognised.
void Input::block_frame() {
  blocked_ = true;
  pressed_ = released_ = text_arrived_ = false;
  pressed_keys_.clear();
  released_keys_.clear();
  strokes_.clear();
  keyboard_string_ = string_before_;
  last_char_ = last_char_before_;
  last_key_ = last_key_before_;
}

void Input::start_text_input() {
  text_input_ = true;
  ++text_starts_;
}
void Input::stop_text_input() {
  text_input_ = false;
  ++text_stops_;
}

}  // namespace dd
