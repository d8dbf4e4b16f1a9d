#pragma once
// Text entry: one keyboard object collects what the player types, tells a target after every
// change and once when typing ends. On phones it shows the system keyboard and rebuilds the text
// from the platform's typed-text buffer (one character per frame, Done detected); elsewhere it
// reads the physical keyboard. Two popups ask for a short text with it: the text box and the
// friend-code box, which can paste a code from the clipboard.

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "runtime/input.h"
#include "runtime/instance.h"
#include "ui/popup/popup.h"

namespace dd {

/// Which kind of handler a keyboard target selector names (callers use their user events).
enum class HandlerKind { user_event };

/// A handler of another object: which object, which kind, which number. Unset while obj is kNoone.
struct HandlerRef {
  InstanceId obj = kNoone;
  HandlerKind type = HandlerKind::user_event;
  int numb = 0;
  bool set() const { return obj != kNoone; }
};

/// Runs the selected handler if its object is still alive; false when it is gone or unset.
bool run_handler(Game& game, const HandlerRef& handler);

/// The keyboard. The creator sets the change and finish targets right after creating it.
class Obj_keyboard : public Instance {
 public:
  std::string text;                  ///< the text typed so far
  InstanceId change_obj = kNoone;    ///< told after each change
  HandlerKind change_type = HandlerKind::user_event;
  int change_numb = 0;
  InstanceId finish_obj = kNoone;    ///< told once when typing ends
  HandlerKind finish_type = HandlerKind::user_event;
  int finish_numb = 0;
  int end_called = 0;                ///< 1 once the finish target has been told
  int keyboardVirtual_enable = 0;    ///< 1 on phones: the system keyboard is used
  int ios_tap = 0;                   ///< 1 once a character came through the system keyboard
  std::string lastStr;               ///< typed-text buffer of the previous frame (line breaks cut)
  Key lastKey = kKeyNone;            ///< key code of the previous frame
  std::string lastChar;              ///< last character of the previous frame

  void on_create() override;
  void on_step() override;
  /// User event 0: the change step (first line feed and carriage return cut, target told).
  void on_user(int n) override;
  /// End of typing: the finish target is told (once); the system keyboard is hidden.
  void on_destroy() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_keyboard"; }

 private:
  void step_phone();
  void step_desktop();
  /// Phones show their system keyboard; the browser focuses its page's text field.
  bool asks_for_text_field() const;
};

/// The text without control characters (U+0000..U+001F, U+007F, U+0080..U+009F): what a text
/// box takes from typing and pasting.
std::string without_control_characters(std::string_view text);
/// Removes the first line feed and the first carriage return of a text.
std::string cut_first_line_breaks(std::string text);

/// A popup that asks for a short text (small panel, blinking cursor). The creator sets `title`,
/// the callback and optionally `text`; when the popup is destroyed the callback runs and reads
/// the popup's `text`.
class Obj_Popup_textBox : public Obj_Popup_ok {
 public:
  std::string character;                 ///< the cursor: "|" or ""
  InstanceId myKeyboard_input = kNoone;  ///< its keyboard
  InstanceId callback_obj = kNoone;      ///< the creator's handler run on destruction
  HandlerKind callback_type = HandlerKind::user_event;
  int callback_numb = 0;

  void on_create() override;
  void on_alarm(int n) override;
  /// 1: text from the keyboard; 2: typing ended, the popup leaves.
  void on_user(int n) override;
  void on_destroy() override;
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Popup_textBox"; }

 protected:
  Obj_keyboard* keyboard() const;
};

/// The friend-code box: upper-case text drawn large; a press on the paste mark takes the last
/// four characters of the clipboard as the code.
class Obj_Popup_textBox_code : public Obj_Popup_textBox {
 public:
  void on_create() override;
  void on_alarm(int n) override;
  void on_user(int n) override;
  void on_end_step() override;
  void on_draw_gui() override;
  /// Pastes the clipboard (what a press on the paste mark does).
  void paste();
  std::string object_name() const override { return "Obj_Popup_textBox_code"; }
};

/// Length of a friend code: what a paste keeps of the clipboard.
inline constexpr std::size_t kFriendCodeLength = 4;
/// Where the paste mark lies relative to the popup's centre, and its press radius.
inline constexpr double kPasteDx = 240, kPasteDy = -40, kPasteRadius = 60;

}  // namespace dd
