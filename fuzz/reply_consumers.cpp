// One fuzz entry over everything that reads what arrives from outside: replies of the sign-in,
// token and database services handed to request objects of every kind, account information,
// envelopes, References, match records, chat inboxes, cloud-function replies, user nodes kept
// as contacts, the saved files (saved sign-in, local profile, contacts and their records) and the
// online match screen's controller taking in match nodes. The first byte picks the consumer, the
// second the reply's status; the rest is the body or file.
//
// Built as a libFuzzer target with clang (DD_BUILD_FUZZ) and replayed over the kept corpus by
// the regular tests, so a crash found once stays found.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "backend/backend.h"
#include "match/core/match_core.h"
#include "online/messages/chat_messages.h"
#include "online/contacts/contacts_file.h"
#include "online/match/online_match.h"
#include "store/profile.h"
#include "runtime/config/settings.h"
#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/log/log.h"
#include "tests/support/headless_game.h"
#include "online/match/match_context.h"

namespace {

using namespace dd;

// Events whose result rows read reply bodies, and the `extra` each carries.
struct ReplyRow {
  const char* event;
  const char* extra;
  CallKind kind;
};
constexpr ReplyRow kReplyRows[] = {
    {"signInAnonymouslyREST", "", CallKind::once},
    {"signInCustomREST", "", CallKind::once},
    {"refreshToken2IDtoken", "signInAnonymously", CallKind::once},
    {"refreshToken2IDtoken", "Auth_refreshREST", CallKind::once},
    {"signInAnonymously", "", CallKind::once},
    {"Auth_refreshREST", "", CallKind::once},
    {"signUpCustom", "", CallKind::once},
    {"deleteAccount", "", CallKind::once},
    {"RealTime_String_read_once", R"({"0":"a"})", CallKind::once},
    {"RealTime_Double_read_once", R"({"0":"a"})", CallKind::once},
    {"RealTime_Node_read", R"({"0":"a"})", CallKind::listener},
    {"RealTime_Double_read", R"({"0":"a"})", CallKind::listener},
    {"RealTime_List_start_REST", R"({"0":"a"})", CallKind::listener},
    {"RealTime_List_start_once_REST", R"({"0":"a"})", CallKind::once},
    {"RealTime_Reference_exists", R"({"0":"a"})", CallKind::once},
};
constexpr int kStatuses[] = {200, 200, 200, 400, 401, 404, 500, 0};

// Reads every envelope it is handed, as a consumer does.
class Reader : public Instance {
 public:
  void on_create() override {
    persistent = true;
    backend_replies(game()).subscribe_all(id(), [](const Envelope& e) {
      (void)e.value_text();
      (void)Firebase_ref_Pretty(e.ref);
    });
  }
};

Game& fuzz_game() {
  static std::unique_ptr<Game> game = [] {
    static std::string dir = [] {
      char pattern[] = "/tmp/dd-fuzz-XXXXXX";
      return std::string(mkdtemp(pattern));
    }();
    // The consumers' log lines are expected here; only a crash is news.
    set_log_sink([](std::string_view) {});
    GameOptions options = test::headless_options(64, 64);
    options.data_dir = dir;
    auto g = std::make_unique<Game>(options);
    Settings settings = Settings::defaults();
    settings.point_at_server("http://127.0.0.1:9");
    g->set_settings(settings);
    register_match_screen(*g);
    register_online_match_screen(*g);
    g->add_room({.name = "Room_fuzz", .setup = {}});
    g->start("Room_fuzz");
    g->make_current();
    g->create<Obj_Firebase>(0, 0);
    g->create<Reader>(0, 0);
    return g;
  }();
  return *game;
}

void reply_to_request(Game& game, const ReplyRow& row, int status, const std::string& body) {
  Obj_FirebaseREST_Call* call = FirebaseREST_asyncFunction(game, row.event, row.kind,
                                                           "http://127.0.0.1:9/x.json?auth=t", "GET", "{}", "");
  call->extra = row.extra;
  call->errorCountLimit = 1;
  call->continuation = std::string_view(row.event).rfind("RealTime_", 0) == 0 ? database_row(row.event)
                                                                              : auth_row(row.event);
  call->request = 1'000'000;
  HttpResult result;
  result.handle = call->request;
  result.transfer = status == 0 ? HttpTransfer::failed : HttpTransfer::complete;
  result.http_status = status;
  result.body = body;
  call->on_http(result);
}

// Answers a request object that has not been sent yet as the service would; a failure gives up
// at once.
void answer(Game& game, InstanceId id, int status, const std::string& body) {
  auto* call = game.find<Obj_FirebaseREST_Call>(id);
  if (!call) return;
  call->errorCountLimit = 1;
  call->request = 1'000'001;
  HttpResult result;
  result.handle = call->request;
  result.transfer = status == 0 ? HttpTransfer::failed : HttpTransfer::complete;
  result.http_status = status;
  result.body = body;
  call->on_http(result);
}

// The online match screen with the match node `first` as its first read, then `next` read while
// the match is on screen, through the real controller (and the game controller it makes).
void online_match_records(Game& game, int status, const std::string& first, const std::string& next) {
  Obj_FirebaseREST* root = game.first<Obj_FirebaseREST>();
  if (root) root->userData = R"({"uid":"fuzzme"})";
  online_match_choice(game).context = "fuzzmatch";
  game.room_goto(kRoomGameOnlineName);
  game.tick();
  if (auto* c = game.first<Obj_Droplane_Online_Game_controller>()) answer(game, c->request_room_once, status, first);
  game.tick();
  if (auto* c = game.first<Obj_Droplane_Online_Game_controller>()) {
    c->refresh();
    answer(game, c->request_room_once, 200, next);
  }
  for (int i = 0; i < 3; ++i) game.tick();
  game.room_goto("Room_fuzz");
  game.tick();
  game.destroy_all<Obj_FirebaseREST_Call>();
  game.destroy_all<Obj_online_matchWrite>();
  if (root) root->userData = "{}";
}

// A file's text: with bit 1 of the status byte set, the body as an intact protected map (when it
// is an object of texts and numbers), so the readers of the files' contents are reached past
// the checksum; otherwise the raw bytes.
std::string file_text(std::uint8_t flags, const std::string& body) {
  if (flags & 2) {
    if (auto encoded = encode_protected_map(parse_json(body))) return *encoded;
  }
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned pick = data[0];
  const int status = kStatuses[data[1] % (sizeof kStatuses / sizeof kStatuses[0])];
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  Game& game = fuzz_game();
  switch (pick % 10) {
    case 0: case 1: {
      const ReplyRow& row = kReplyRows[(pick / 10) % (sizeof kReplyRows / sizeof kReplyRows[0])];
      reply_to_request(game, row, status, body);
      // Let retries, waiting requests and follow-up steps run a little (nothing can connect).
      for (int i = 0; i < 2; ++i) game.tick();
      game.destroy_all<Obj_FirebaseREST_Call>();
      game.destroy_all<Obj_FirebaseREST_Auth_File>();
      if (Obj_FirebaseREST* root = game.first<Obj_FirebaseREST>()) root->userData = "{}";
      break;
    }
    case 2:
      (void)user_info_from_account_reply(body);
      (void)refresh_refused_for_good(body);
      break;
    case 3: {
      const Envelope e = decode_envelope(body);
      (void)e.value_text();
      (void)envelope_from_native(parse_json(body));
      (void)JSON_getValue(body, "uid");
      (void)JSON_insertValue(body, "k", 1);
      (void)JSON_DeleteKey(body, "k");
      (void)FirebaseREST_stringFIX(body);
      break;
    }
    case 4:
      (void)reference_segments(body);
      (void)Firebase_ref_getName(body, data[1] % 4);
      (void)Firebase_ref_upToParent(body, data[1] % 4);
      (void)Firebase_ref_addChildren(body, "x");
      (void)FirebaseREST_getDatabaseURL(game, body);
      break;
    case 5: {
      std::string reason;
      if (auto record = read_record_text(body, &reason)) (void)record->p1;
      break;
    }
    case 6: {
      HttpResult result;
      result.transfer = HttpTransfer::complete;
      result.http_status = status;
      result.body = body;
      (void)visible_players_from_reply(result);
      (void)Script_IdTokenExpirationHandle(result);
      game.destroy_all<Obj_FirebaseREST_Auth_File>();
      game.destroy_all<Obj_FirebaseREST_Call>();
      break;
    }
    case 7: {
      // Two match nodes, the second after the first line break.
      const std::size_t cut = body.find('\n');
      online_match_records(game, status, body.substr(0, cut), cut == std::string::npos ? body : body.substr(cut + 1));
      break;
    }
    case 8: {
      // A chat inbox and a user node as they arrive from the database.
      const nlohmann::json node = parse_json(body);
      (void)inbox_messages(node);
      SaveFolder& folder = game.save_folder();
      (void)contacts_meet(folder, "fuzzuid", node, "ctx");
      (void)load_contact_record(folder, "fuzzuid");
      contacts_forget(folder, "fuzzuid");
      break;
    }
    case 9: {
      // The contacts file and a contact's record file as they may be found on disk.
      SaveFolder& folder = game.save_folder();
      const std::string_view name = data[1] % 2 ? std::string_view(kContactsFile) : "fuzzuid.dat";
      folder.write_text(name, file_text(data[1], body));
      for (const std::string& uid : load_contacts(folder)) (void)load_contact_record(folder, uid);
      (void)load_contact_record(folder, "fuzzuid");
      folder.remove(name);
      break;
    }
    default: {
      // The saved files as they may be found on disk.
      SaveFolder& folder = game.save_folder();
      const std::string_view name = data[1] % 2 ? kSavedSignInFile : kProfileFile;
      folder.write_text(name, file_text(data[1], body));
      (void)FirebaseREST_readSavedSignIn();
      (void)load_profile(game);
      (void)profile_name(game);
      (void)profile_age(game);
      game.create<Obj_FirebaseREST_Auth_File>(0, 0);
      game.destroy_all<Obj_FirebaseREST_Auth_File>();
      game.destroy_all<Obj_FirebaseREST_Call>();
      folder.remove(name);
      break;
    }
  }
  return 0;
}
