#pragma once
// The chat of the online match screen: the conversation with the reception of the player's own
// inbox, the delivery of what the player sends, and the chat panel that folds at the left edge.
//
// The screen makes both with create_chat() when it starts and hands every "chat" member of its
// interaction readings to Script_Chat_recv. The seats come from the game controller
// (Obj_Droplane_controller): the player's inbox is chat/P1 when the player is its P1, else
// chat/P2; the player writes into the other one.
//
// Sending: every message is written under a push key made on this device (PUT, so a resend
// never doubles it). A text line reads "sending" until the database holds it; a failed write
// is tried again after 1, 2, 4 and 8 seconds, then the line is marked as not delivered and a
// tap on it sends it again.
//
// Index
//   Obj_Chat_messages                the conversation: chat_list, chat_unread_count, scroll
//   Obj_Chat_conversation_text       one line of it
//   Obj_Chat_delivery                one message on its way
//   Obj_Chat_controller              the panel; Obj_Chat_components and its pieces
//   scripts                          Script_Chat_recv, Script_Chat_expression_toProfile, ...

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "online/messages/chat_messages.h"
#include "runtime/game.h"
#include "ui/popup/popup.h"
#include "ui/scroll/scroll.h"

namespace dd {

class Obj_Player;

inline constexpr const char* kChatFont = "Font_texts_20";
inline constexpr const char* kChatNoticeFont = "Font_texts_14";
inline constexpr Color kChatNoticeColor = Color::rgb(255, 255, 0);
/// Seconds between the attempts of a message that did not reach the database.
inline constexpr int kChatRetrySeconds[] = {1, 2, 4, 8};

/// Where a line the player wrote stands.
enum class ChatDelivery { none, sending, delivered, failed };

/// Room in the conversation box: its border's inset, the text's margin inside it, and the
/// height of one entry (two rows of the chat font).
inline constexpr double kChatBoxInset = 3, kChatTextMargin = 12, kChatEntryHeight = 56;

/// A message cut into at most two rows of `width` pixels in the current font, at spaces where
/// it can and never inside a character; a longer one ends its second row with "…".
std::vector<std::string> chat_rows(const Draw& d, std::string_view text, double width);

/// One line of the conversation (an entry of its vertical scroll list, two rows high).
class Obj_Chat_conversation_text : public Obj_Scroll_holder {
 public:
  std::string text;                 ///< the message (cleaned) or a notice
  int me = 1;                       ///< 1 for a line the player wrote
  Color color = kWhite;
  std::string font = kChatFont;
  ChatDelivery delivery = ChatDelivery::none;  ///< for the player's own texts
  InstanceId sender = kNoone;       ///< the delivery carrying it, while one does
  std::string ref;                  ///< where its first attempt wrote it: every resend writes there

  void on_step() override;
  std::string object_name() const override { return "Obj_Chat_conversation_text"; }
  /// What the line says: " Me: " or " ---: ", the text, and the delivery state.
  std::string shown_text() const;
  /// Makes it a notice line (smaller font, yellow).
  void make_notice(const std::string& notice);

 protected:
  void draw_entry() override;

 private:
  std::string rows_of_;  // the text and font the rows were cut for
  double rows_width_ = 0;
  std::vector<std::string> rows_;
};

/// The conversation of the screen (lines newest first) and the reception of the own inbox.
class Obj_Chat_messages : public Instance {
 public:
  std::string myUid;
  std::string context;
  InstanceList chat_list;      ///< the lines, newest first
  int chat_unread_count = 0;   ///< texts received since the panel was last opened
  std::string draft;           ///< typed and not sent: the text box shows it again when reopened
  InstanceId scroll = kNoone;  ///< the vertical scroll list that shows chat_list

  void on_create() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Chat_messages"; }

  /// The player's seat ("P1"/"P2") by the game controller; nullopt before the match is loaded.
  std::optional<std::string> my_seat() const;
  /// The opponent's uid by the game controller ("" before the match is loaded).
  std::string opponent_uid() const;
  /// Reception of a decoded "chat" member (Script_Chat_recv).
  void receive(const nlohmann::json& chat);
  /// The reception of this match's inbox. It belongs to the game, not to the screen: a message
  /// whose delete failed is not shown again when the player comes back to the match.
  ChatReception& reception();
  /// Adds a line at the front and refreshes the list; returns it.
  Obj_Chat_conversation_text& add_line(int me);
  /// Sends a text the player typed (through the settings gate); returns its line.
  Obj_Chat_conversation_text& send_text(const std::string& message);
  /// Sends an expression (no gate) and shows it on the player's own tile.
  void send_expression(int number);
  /// Starts (or restarts) the delivery of a text line.
  void deliver(Obj_Chat_conversation_text& line);

 private:
  /// Writes a message into the opponent's inbox under `ref`, or under a new key when "".
  InstanceId push(const std::string& message, InstanceId line, const std::string& ref = "");
  PushKeyMaker keys_{0};
};

/// One message on its way into the opponent's inbox: written under its own key, tried again
/// with growing pauses, then given up (its line, if any, is marked not delivered). A resend
/// writes under the same key, so a message stored whose answer was lost is never doubled.
class Obj_Chat_delivery : public Instance {
 public:
  std::string ref;             ///< the Reference of inbox/{key}
  std::string message;
  InstanceId line = kNoone;    ///< the conversation line it updates, or none (expressions)
  InstanceId request = kNoone; ///< the write in flight
  int attempt = 0;             ///< failed attempts so far

  void on_create() override;
  void on_alarm(int n) override;
  void on_backend_result() override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_Chat_delivery"; }
  void send();

 private:
  void set_line(ChatDelivery state);
};

/// The chat panel: a tab at the left edge; pressed, it slides across the screen with its pieces.
class Obj_Chat_controller : public Instance, public ModalPanel, public FocusHolder {
 public:
  int active = 0;      ///< 1 while open or folding (blocks presses behind, like a popup)
  double init_x = 0;   ///< the folded position: the view's left edge
  double goX = 0;
  int returning = 0;

  void on_create() override;
  void on_room_start() override;
  void on_step() override;
  void on_pressed() override;
  /// 0: fold.
  void on_user(int n) override;
  void on_draw() override;
  bool modal_active() const override { return active == 1; }
  std::string object_name() const override { return "Obj_Chat_controller"; }
  /// The tab, "Chat" (said with the unread count), while the panel is folded.
  void focus_targets(std::vector<FocusTarget>& out) const override;
  /// Folded at the view's left edge, at the view anchor's height.
  void place();
};

/// The common type of the panel's pieces; each keeps its creation x plus the panel's travel.
class Obj_Chat_components : public Instance, public FocusHolder {
 public:
  std::string object_name() const override { return "Obj_Chat_components"; }
  /// The piece, named by focus_label(), while the panel stands open and the piece on the screen.
  void focus_targets(std::vector<FocusTarget>& out) const override;
  /// The open panel counts as a popup: while it is open the ring stays on its pieces.
  bool focus_on_popup() const override { return true; }

 protected:
  /// Its name in the ring; "" for a piece the ring passes over.
  virtual std::string focus_label() const { return ""; }
};

class Obj_Chat_close : public Obj_Chat_components {
 public:
  void on_create() override;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_Chat_close"; }

 protected:
  std::string focus_label() const override { return "Close chat"; }
};

/// The text box: a press opens the keyboard; closing the keyboard sends what was typed.
class Obj_Chat_textbox : public Obj_Chat_components {
 public:
  std::string myUid;
  std::string text;
  int chat = 0;                          ///< the chat setting, read once
  InstanceId myKeyboard_input = kNoone;  ///< the keyboard, while typing
  std::string activeInputCharacter;      ///< the blinking cursor
  std::string font = kChatFont;

  void on_create() override;
  void on_pressed() override;
  void on_alarm(int n) override;
  /// 0: the keyboard's text changed; 1: the keyboard closed (sends, unless put away).
  void on_user(int n) override;
  void on_destroy() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Chat_textbox"; }
  void focus_targets(std::vector<FocusTarget>& out) const override;
  /// Closes an open keyboard (which sends).
  void close_keyboard();
  /// Closes an open keyboard without sending: the text stays as the draft.
  void put_away_keyboard();

 private:
  bool putting_away_ = false;
};

class Obj_Chat_send : public Obj_Chat_components {
 public:
  void on_create() override;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_Chat_send"; }

 protected:
  std::string focus_label() const override { return "Send"; }
};

/// The box that holds the conversation's scroll list in place as the panel slides.
class Obj_Chat_conversation : public Obj_Chat_components {
 public:
  void on_create() override;
  void on_step() override;
  std::string object_name() const override { return "Obj_Chat_conversation"; }
  void place_list();
};

/// One of the ten expression buttons (ind = its number and picture frame).
class Obj_Chat_emoji : public Obj_Chat_components {
 public:
  int ind = 0;
  std::string myUid;

  void on_create() override;
  void on_pressed() override;
  void on_draw() override;
  std::string object_name() const override { return "Obj_Chat_emoji"; }
  /// "Expression N", said with the face it shows ("Expression: wink").
  void focus_targets(std::vector<FocusTarget>& out) const override;

 protected:
  std::string focus_label() const override { return "Expression " + std::to_string(ind + 1); }
};

// ---- scripts ----

/// Makes the conversation and the folded panel of the online match screen (once per screen).
void create_chat(Game& game);
/// Plugs the chat into the online match screen of a game: made with the screen's controller,
/// fed with every "chat" member its interaction readings find.
void install_chat(Game& game);
/// Receives the player's own inbox from a decoded "chat" member of an interaction reading.
void Script_Chat_recv(Game& game, const nlohmann::json& chat);
/// Every avatar of that uid starts showing expression `number` (numbers outside 0..9 show nothing).
void Script_Chat_expression_toProfile(Game& game, long long number, const std::string& uid);
/// Draws the expression an avatar shows, centred at (x, y), and advances its fade; false when
/// it shows none (the caller draws its usual ranking badge then).
bool Script_Chat_expression_draw(Obj_Player& player, double x, double y);
/// True while a popup stands over the chat (the panel and its pieces then ignore presses).
bool popup_over_chat(Game& game);
/// The conversation of the screen, or nullptr.
Obj_Chat_messages* chat_messages(Game& game);

}  // namespace dd
