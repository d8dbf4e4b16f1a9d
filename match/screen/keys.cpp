// Playing a match by keys: the column keys, the column cursor and its drop keys.
#include <algorithm>

#include "match/screen/match_screen.h"
#include "ui/focus/focus.h"
#include "ui/popup/popup.h"

namespace dd {

void Obj_Droplane_controller::on_step() { take_keys(); }

void Obj_Droplane_controller::take_keys() {
  Game& g = game();
  // Popups take Enter and Space for their own buttons; a text box (the chat) takes the digits.
  if (Script_Popup_isOn(g) || g.input().text_input_active()) return;
  Obj_keyboard_focus* focus = g.first<Obj_keyboard_focus>();
  for (const KeyStroke& k : g.input().key_strokes()) {
    // While the focus ring stands on a button, Enter and Space press that button.
    if ((k.key == kKeyEnter || k.key == kKeySpace) && focus && focus->current()) continue;
    int column = -1;
    if (k.key >= '1' && k.key <= '7') {
      column = k.key - '1';
      key_column = column;
    } else if (k.key == kKeyLeft || k.key == kKeyRight) {
      key_column = std::clamp(key_column + (k.key == kKeyLeft ? -1 : 1), 0, kColumns - 1);
    } else if (k.key == kKeyEnter || k.key == kKeySpace || k.key == kKeyDown) {
      column = key_column;
    } else {
      continue;
    }
    key_cursor_shown = true;
    if (focus) focus->focused.clear();  // the board has the keys now
    if (column < 0) continue;
    // The zone's own release decides as for a finger: the room's first second, whose turn.
    for (Obj_Droplane_Row* row : g.all<Obj_Droplane_Row>())
      if (row->ind == column) row->on_released();
  }
}

void Obj_Droplane_controller::draw_key_cursor() {
  if (!key_cursor_shown || finished == 1) return;
  Game& g = game();
  const SpriteId arrow = g.sprites().find(kSpriteHint);
  const double x = Script_Droplane_getRowX(key_column, board_x, board_w);
  g.draw().sprite_ext(arrow, 0, x, board_y - board_h / 2 - 40, 1.3, 1.3, 0, kWhite, 1);
}

}  // namespace dd
