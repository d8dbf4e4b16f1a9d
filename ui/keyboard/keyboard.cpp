#include "ui/keyboard/keyboard.h"

#include <cctype>

#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"

namespace dd {

namespace {

FontId font(Game& game, const char* name) { return game.fonts().find(name); }

}  // namespace

bool run_handler(Game& game, const HandlerRef& handler) {
  if (!handler.set()) return false;
  switch (handler.type) {
    case HandlerKind::user_event:
      return game.user_event(handler.obj, handler.numb);
  }
  return false;
}

// Removes at most one LF and one CR: "a\r\nb\nc" becomes "ab\nc".
std::string cut_first_line_breaks(std::string text) {
  if (auto lf = text.find('\n'); lf != std::string::npos) text.erase(lf, 1);
  if (auto cr = text.find('\r'); cr != std::string::npos) text.erase(cr, 1);
  return text;
}

// ---- keyboard ----

void Obj_keyboard::on_create() {
  alarm[0] = 10;
  keyboardVirtual_enable = game().platform().is_phone() ? 1 : 0;
  // The system keyboard: default layout, Done as return key, words capitalised, no prediction.
  // The page asks for it too: a phone's browser shows its keyboard only for a focused text field.
  if (asks_for_text_field()) game().input().start_text_input();
}

bool Obj_keyboard::asks_for_text_field() const {
  return keyboardVirtual_enable || game().platform().name() == PlatformName::browser;
}

void Obj_keyboard::on_step() {
  if (keyboardVirtual_enable) step_phone();
  else step_desktop();
}

void Obj_keyboard::step_phone() {
  Input& in = game().input();
  if (!in.text_input_active() && alarm[0] < 0) {
    destroy();
    return;
  }
  const std::string buffer = cut_first_line_breaks(in.keyboard_string());
  const Key key = in.keyboard_lastkey();
  const std::string& last_char = in.keyboard_lastchar();
  // Return closes the keyboard after something has been typed. iOS reports it as a line feed;
  // elsewhere it is inferred from a new last character while the key and the buffer are the same
  // as in the step before.
  if (!buffer.empty() && ios_tap == 1) {
    const bool done = game().platform().name() == PlatformName::ios
                          ? key == kKeyLineFeed
                          : key == lastKey && last_char != lastChar && buffer == lastStr;
    if (done) {
      destroy();
      return;
    }
  }
  // Only the change in length counts: longer appends the last character, shorter drops one. The
  // buffer itself is not copied into text, so a pasted code that is not in the buffer survives
  // further typing.
  if (key != kKeyLineFeed) {
    const std::size_t now = utf8_length(buffer), before = utf8_length(lastStr);
    if (now > before) {
      ios_tap = 1;
      text += without_control_characters(last_char);
      user_event(0);
    } else if (now < before) {
      text = utf8_drop_last(text);
      user_event(0);
    }
  }
  // Stored after the comparisons above, which need the values of the step before.
  lastStr = buffer;
  lastKey = key;
  lastChar = last_char;
}

void Obj_keyboard::step_desktop() {
  Input& in = game().input();
  if (in.key_strokes().empty()) return;
  // Every stroke counts in the order it came: quick typing brings several in one frame.
  // Typed text includes what an input method, dictation or a phone's keyboard in the browser
  // types without a key.
  const bool ctrl = in.key_check(kKeyLeftCtrl) || in.key_check(kKeyRightCtrl);
  const bool shift = in.key_check(kKeyLeftShift) || in.key_check(kKeyRightShift);
  bool enter = false, any = false;
  for (const KeyStroke& s : in.key_strokes()) {
    if (s.key == kKeyEnter) {
      enter = true;
      break;
    }
    any = true;
    if (s.key == kKeyNone) text += without_control_characters(s.text);
    else if (s.key == kKeyBackspace) text = utf8_drop_last(text);
    else if ((ctrl && s.key == 'v') || (shift && s.key == kKeyInsert))
      text += without_control_characters(game().platform().clipboard_text());
  }
  if (any) user_event(0);
  in.keyboard_string().clear();
  if (enter) destroy();
}

std::string without_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080..U+009F, the second block of control characters, is 0xC2 0x80..0x9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void Obj_keyboard::on_user(int n) {
  if (n != 0) return;
  // Trimmed before the handler runs, because the handler reads this text.
  text = cut_first_line_breaks(text);
  run_handler(game(), {change_obj, change_type, change_numb});
}

void Obj_keyboard::on_destroy() {
  if (!end_called && finish_obj != kNoone) {
    end_called = 1;
    run_handler(game(), {finish_obj, finish_type, finish_numb});
  }
  if (asks_for_text_field()) game().input().stop_text_input();
}

// ---- text box ----

Obj_keyboard* Obj_Popup_textBox::keyboard() const { return game().find<Obj_keyboard>(myKeyboard_input); }

void Obj_Popup_textBox::on_create() {
  Obj_Popup_ok::on_create();
  set_background(kSprPopupSmall);
  compute_layout();
  character.clear();
  alarm[2] = 1;
  auto* k = game().create<Obj_keyboard>(0, 0);
  k->change_obj = id();
  k->change_numb = 1;
  k->finish_obj = id();
  k->finish_numb = 2;
  // The id is kept instead of the pointer because the keyboard can destroy itself, on Enter for
  // example; keyboard() looks it up anew and its callers check for null.
  myKeyboard_input = k->id();
}

void Obj_Popup_textBox::on_alarm(int n) {
  Obj_Popup_ok::on_alarm(n);
  if (n != 2) return;
  // The cursor shows for a fifth of a second and hides for half a second.
  if (character.empty()) {
    character = "|";
    alarm[2] = 6;
  } else {
    character.clear();
    alarm[2] = 15;
  }
}

void Obj_Popup_textBox::on_user(int n) {
  if (n == 1) {
    if (Obj_keyboard* k = keyboard()) text = k->text;
  } else if (n == 2) {
    exit_ = 1;
  }
}

void Obj_Popup_textBox::on_destroy() {
  // Placed here, the callback goes out however the popup came to be destroyed, and before the
  // keyboard is removed.
  run_handler(game(), {callback_obj, callback_type, callback_numb});
  game().destroy(myKeyboard_input);
}

void Obj_Popup_textBox::on_draw_gui() {
  // The framework's centred body text is replaced by the typed text with its cursor.
  const std::string typed = text;
  // With the text empty the base class draws the panel without a body. It has to be restored
  // before the early return below, or the typed text would be lost.
  text.clear();
  Obj_Popup_ok::on_draw_gui();
  text = typed;
  if (!text_draw) return;
  Draw& d = game().draw();
  d.set_font(font(game(), kFontTexts20));
  d.set_halign(HAlign::left);
  d.set_valign(VAlign::middle);
  // The panel is dark, so the typed text is white where a light panel would take black.
  d.set_color(kWhite);
  d.text(x, text_y, text + character);
  d.set_halign(HAlign::center);
}

// ---- friend-code box ----

void Obj_Popup_textBox_code::on_create() {
  Obj_Popup_textBox::on_create();
  // Turns off the base class's small text; on_draw_gui below draws the code itself, larger and
  // centred.
  text_draw = 0;
}

void Obj_Popup_textBox_code::on_alarm(int n) {
  Obj_Popup_textBox::on_alarm(n);
  // paste() sets this alarm, and event 1 then copies the keyboard's text back and puts it in
  // capitals.
  if (n == 1) user_event(1);
}

void Obj_Popup_textBox_code::on_user(int n) {
  Obj_Popup_textBox::on_user(n);
  if (n != 1) return;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F may be as plain char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void Obj_Popup_textBox_code::on_end_step() {
  Obj_Popup_textBox::on_end_step();
  // The base step may have destroyed the popup or started its exit, and a paste must not follow
  // that.
  if (!alive() || exit_) return;
  if (gui_pressed_within(game(), x + kPasteDx, y + kPasteDy, kPasteRadius)) paste();
}

void Obj_Popup_textBox_code::paste() {
  Game& g = game();
  popup_click(g);
  const std::string clip = g.platform().is_phone() ? g.native().paste_text() : g.platform().clipboard_text();
  // Taking the end of the clipboard lets a copied message that finishes with the code work as well
  // as the code alone.
  std::string code = utf8_last(clip, kFriendCodeLength);
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  text = code;
  if (code.empty()) return;
  // The keyboard takes the pasted code too, so the change step a second later keeps it and
  // further typing goes on from it.
  if (Obj_keyboard* k = keyboard()) k->text = code;
  alarm[1] = g.fps();
}

void Obj_Popup_textBox_code::on_draw_gui() {
  Obj_Popup_textBox::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  const SpriteId mark = g.sprites().find("Sprite_textBox_paste");
  // Without the sprite just the mark is missing; the press area in on_end_step does not depend on
  // it.
  if (mark != kNoSprite) d.sprite(mark, 0, x + kPasteDx, y + kPasteDy);
  d.set_font(font(g, kFontTexts50));
  d.set_color(kWhite);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text(x, y - 75, text + character);
}

}  // namespace dd
