// Deleting a contact: the shared match is deleted in the database first; the contact goes from
// this device only once that delete is stored, so a failed delete never leaves the match alive
// for the other player while this one believes it gone.
#include "backend/backend.h"
#include "online/contacts/contacts_file.h"
#include "online/layout/layout.h"
#include "runtime/log/log.h"
#include "shell/menu/menu_internal.h"
#include "shell/menu/social.h"

namespace dd {

namespace {
// The pauses between attempts: 1, 2, 4 ... 32 s.
constexpr int kLongestPauseFrames = 32 * 30;
}  // namespace

void Obj_ContactsSection_delete::start(Game& game, const std::string& uid, const std::string& context) {
  if (pending(game, uid)) return;
  auto* d = game.create<Obj_ContactsSection_delete>(0, 0);
  d->uid = uid;
  d->context = context;
  d->set_tiles_deleting(1);
}

bool Obj_ContactsSection_delete::pending(Game& game, const std::string& uid) {
  for (auto* d : game.all<Obj_ContactsSection_delete>())
    if (d->uid == uid) return true;
  return false;
}

void Obj_ContactsSection_delete::on_create() {
  persistent = true;
  alarm[0] = 1;
  on_reply(*this, "RealTime_Reference_delete", [this](const Envelope& e) { take_delete(e); });
}

void Obj_ContactsSection_delete::on_alarm(int n) {
  if (n != 0) return;
  request = Firebase_RealTime_Reference_delete(layout::match(context));
  // One attempt per request: the pauses between attempts are this object's own.
  FirebaseREST_Listener_setErrorCountLimit(request, 1);
}

void Obj_ContactsSection_delete::set_tiles_deleting(int deleting) {
  game().for_each<Obj_ContactsSection_Contact>([&](Obj_ContactsSection_Contact& t) {
    if (t.uid == uid) t.deleting = deleting;
  });
}

void Obj_ContactsSection_delete::take_delete(const Envelope& e) {
  Game& g = game();
  if (request == kNoone || e.id != request) return;
  // A stored delete answers with nothing there (exists 0 without giving up).
  const bool failed = e.exists != 1 && request_gave_up(g, request);
  request = kNoone;
  if (!failed) {
    contacts_forget(g.save_folder(), uid);
    for (auto* t : g.all<Obj_ContactsSection_Contact>())
      if (t->uid == uid) t->remove_from_list();
    destroy();
    return;
  }
  if (++attempts_failed < kContactDeleteAttempts) {
    alarm[0] = backoff_frames(attempts_failed, kLongestPauseFrames);
    return;
  }
  log_line("NET: the match of a contact could not be deleted; the contact is kept");
  set_tiles_deleting(0);
  g.create<Obj_Popup_ok>(0, 0, -100)->text = "Delete contact\nFailed";
  destroy();
}

}  // namespace dd
