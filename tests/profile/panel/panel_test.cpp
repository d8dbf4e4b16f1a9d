/*
 * Drives the profile panel with taps, keys and delivered events, and compares what the objects
 * show with the profile file in the save folder and the user's node on a local server. The fixture
 * gives each test its own server, save folder and game: it saves a finished profile, opens the
 * panel room, waits for a uid and then tells the panel that it is signed in. Results that take
 * several frames are polled with a frame limit. One test swaps the native layer for a recording
 * one to choose the upload's answers itself, and a derived fixture leaves out the saved profile to
 * reach the first start.
 */
#include <cstdlib>
#include <fstream>
#include <functional>

#include <SDL.h>
#include <string>
#include <vector>

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "profile/panel/panel.h"
#include "profile/settings/settings.h"
#include "profile/statistics.h"
#include "runtime/files/save_folder.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "store/profile.h"
#include "tests/profile/panel/panel_room.h"
#include "tests/support/server_process.h"
#include "tests/support/startup_game.h"
#include "ui/keyboard/keyboard.h"
#include "tests/support/recording_native.h"

namespace dd::test {
namespace {

using test::http_request;
using test::ServerProcess;

// The menu's profile panel on an empty room, signed in against a real server.
class ProfilePanel : public ::testing::Test {
 protected:
  // The profile must be saved before the room starts, because the panel reads it there. A failed
  // ASSERT in SetUp keeps the test body from running, so the bodies can rely on uid_ being filled.
  void SetUp() override {
    game_ = make_game(save_.path(), server_.base_url());
    Game& g = *game_;
    // Settings already made, so that the settings popup does not open by itself.
    if (settings_made()) {
      ASSERT_TRUE(save_profile(g, settled_profile("Anonymous")));
    }
    start_panel_room(g);
    ASSERT_TRUE(run_until(g, [&] { return !signed_in_uid(g).empty(); }));
    uid_ = signed_in_uid(g);
    tell_signed_in(g, true);
    run_frames(g, 2);
  }
  // SetUp calls this after construction is complete, so an override in a derived fixture takes
  // effect.
  virtual bool settings_made() const { return true; }
  Game& g() { return *game_; }
  // Returns the raw JSON body, read with admin rights and not through the game: a text comes with
  // its quotes, and a missing member reads as null.
  std::string server_value(const std::string& path) {
    return http_request("GET", server_.db_url("Users/" + uid_ + "/" + path, server_.admin_query())).body;
  }
  // Sends a new request at each poll, with game frames between them so that the game's own writes
  // can go out. It passes at once if the value is already there, so it cannot show that nothing
  // changed.
  bool wait_server(const std::string& path, const std::string& body) {
    return run_until(g(), [&] { return server_value(path) == body; }, 600);
  }
  // Looked up on each call instead of kept, since an object can be destroyed between two frames.
  Obj_ProfileSection_name* name() { return g().first<Obj_ProfileSection_name>(); }
  Obj_ProfileSection_myPic* photo() { return g().first<Obj_ProfileSection_myPic>(); }
  // The same press starts editing and, when made a second time, ends it.
  void tap_name() { test::tap_room(g(), name()->x - name()->xOffset, name()->ystart); }

  // Members are destroyed in reverse order, so the game goes before the save folder and the server
  // it uses.
  ServerProcess server_;
  TempDir save_;
  std::unique_ptr<Game> game_;
  std::string uid_;
};

TEST_F(ProfilePanel, NameKeepsTenCharactersAndAnEmptyEditKeepsTheName) {
  EXPECT_EQ(name()->name, "Anonymous");  // a fresh profile
  EXPECT_TRUE(wait_server("name", "\"Anonymous\""));  // sent again after sign-in
  tap_name();
  ASSERT_EQ(name()->active, 1);
  // Editing starts from the current name, with the count of the ten characters shown.
  EXPECT_EQ(name()->name, "Anonymous");
  // The id is kept because Enter destroys the keyboard object; a pointer to it could not be
  // checked afterwards.
  const InstanceId kid = name()->myKeyboard_input;
  ASSERT_TRUE(g().exists(kid));
  EXPECT_EQ(g().find<Obj_keyboard>(kid)->text, "Anonymous");
  run_frames(g(), 1);
  // "Anonymous" has nine letters, hence 9/10, and nine backspaces below empty it.
  EXPECT_TRUE(g().drawn().has_text("9/10"));
  for (int i = 0; i < 9; ++i) test::tap_key(g(), kKeyBackspace);
  EXPECT_EQ(name()->name, "");
  // Eleven letters are typed one at a time; the eleventh, k, is dropped, and the keyboard's own
  // text has to stop at ten as well.
  for (char c : std::string("abcdefghijk")) test::type_text(g(), std::string(1, c));
  EXPECT_EQ(name()->name, "abcdefghij");
  EXPECT_EQ(g().find<Obj_keyboard>(kid)->text, "abcdefghij");
  run_frames(g(), 1);
  EXPECT_TRUE(g().drawn().has_text("abcdefghij"));
  EXPECT_TRUE(g().drawn().has_text("10/10"));
  // While editing, the edit mark blinks white and yellow every 3 frames; the name stays white.
  std::vector<Color> tints;
  // Samples are taken one blink step apart, so neighbours must differ and every second one must
  // match: sample 0 equals sample 2 but not sample 1.
  for (int f = 0; f < 6; ++f) {
    run_frames(g(), 3);
    tints.push_back(name()->image_blend);
    const DrawnText* t = g().drawn().find_text("abcdefghij");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color, kWhite);
  }
  EXPECT_NE(tints[0], tints[1]);
  EXPECT_EQ(tints[0], tints[2]);
  for (Color c : tints) EXPECT_TRUE(c == kWhite || c == Color::hex(0xFFFF00));
  test::tap_key(g(), kKeyEnter);
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(name()->active, 0);
  EXPECT_EQ(load_profile(g())->value("name", ""), "abcdefghij");
  EXPECT_TRUE(wait_server("name", "\"abcdefghij\""));

  EXPECT_FALSE(g().drawn().has_text("10/10"));  // the count shows only while typing

  // Editing again and ending with a press on the name, nothing typed; then deleting every
  // character and pressing Enter: both keep the name, in the file and on the server.
  tap_name();
  ASSERT_EQ(name()->active, 1);
  run_frames(g(), 2);
  tap_name();
  EXPECT_EQ(name()->active, 0);
  EXPECT_EQ(name()->name, "abcdefghij");
  tap_name();
  for (int i = 0; i < 10; ++i) test::tap_key(g(), kKeyBackspace);
  // The name may be empty during the edit; the old one comes back when editing ends.
  EXPECT_EQ(name()->name, "");
  test::tap_key(g(), kKeyEnter);
  EXPECT_EQ(name()->active, 0);
  EXPECT_EQ(name()->name, "abcdefghij");
  EXPECT_EQ(load_profile(g())->value("name", ""), "abcdefghij");
  // The old name is already on the server, so the check below would pass at once. These frames
  // give a mistaken write of an empty name time to arrive first.
  run_frames(g(), 60);
  EXPECT_TRUE(wait_server("name", "\"abcdefghij\""));
}

TEST_F(ProfilePanel, TypingAndPastingRefuseControlCharacters) {
  tap_name();
  for (int i = 0; i < 9; ++i) test::tap_key(g(), kKeyBackspace);
  // Tab, escape and NEXT LINE in typed text (a paste through the system keyboard) are refused;
  // as text only, since the Escape key itself ends editing.
  g().input().push_text("a\tb\x1b" "c\xc2\x85" "d");
  // Pushed text waits in the queue until a frame reads it. Seven characters went in and four stay;
  // NEXT LINE takes two bytes in UTF-8, and both must go.
  run_frames(g(), 1);
  EXPECT_EQ(name()->name, "abcd");
  g().platform().set_clipboard_text("x\ny");
  // Ctrl stays down until its key-up is pushed, so the v in between counts as paste. The line
  // break in the clipboard is dropped, which leaves "xy".
  g().input().push_key_down(kKeyLeftCtrl);
  test::tap_key(g(), 'v');
  g().input().push_key_up(kKeyLeftCtrl);
  EXPECT_EQ(name()->name, "abcdxy");
  // Shift+Insert pastes the same clipboard again: four typed and twice two pasted characters make
  // eight, still below the limit of ten.
  g().input().push_key_down(kKeyRightShift);
  test::tap_key(g(), kKeyInsert);
  g().input().push_key_up(kKeyRightShift);
  EXPECT_EQ(name()->name, "abcdxyxy");
  test::tap_key(g(), kKeyEnter);
  EXPECT_EQ(load_profile(g())->value("name", ""), "abcdxyxy");
}

// Enter is never pressed, so leaving the room has to end the edit, save the name and send it.
TEST_F(ProfilePanel, ANameBeingTypedWhenTheScreenChangesIsKept) {
  tap_name();
  for (int i = 0; i < 9; ++i) test::tap_key(g(), kKeyBackspace);  // editing starts from "Anonymous"
  for (char c : std::string("Zed")) test::type_text(g(), std::string(1, c));
  g().add_room({.name = "Room_next", .setup = {}});
  g().room_goto("Room_next");
  run_frames(g(), 1);
  EXPECT_EQ(load_profile(g())->value("name", ""), "Zed");
  EXPECT_TRUE(wait_server("name", "\"Zed\""));
}

TEST_F(ProfilePanel, TheNameIgnoresPressesWhilePopupsAreOpen) {
  // The popup is the one difference from the tests where the same tap starts editing.
  g().create<Obj_Popup_ok>(0, 0);
  tap_name();
  EXPECT_EQ(name()->active, 0);
}

TEST_F(ProfilePanel, EscapeEndsEditingWithTheNameAsItWas) {
  EXPECT_TRUE(wait_server("name", "\"Anonymous\""));
  tap_name();
  ASSERT_EQ(name()->active, 1);
  const InstanceId kid = name()->myKeyboard_input;
  // Four backspaces turn "Anonymous" into "Anony", and "xy" makes it "Anonyxy".
  for (int i = 0; i < 4; ++i) test::tap_key(g(), kKeyBackspace);
  test::type_text(g(), "xy");
  ASSERT_EQ(name()->name, "Anonyxy");
  test::tap_key(g(), kKeyEscape);
  EXPECT_EQ(name()->active, 0);
  EXPECT_FALSE(g().exists(kid));
  EXPECT_EQ(name()->name, "Anonymous");
  // A write sent by mistake gets 60 frames to arrive. The server is then read once without
  // waiting, since the value must be right at that moment.
  run_frames(g(), 60);
  EXPECT_EQ(load_profile(g())->value("name", ""), "Anonymous");
  EXPECT_EQ(server_value("name"), "\"Anonymous\"");
  EXPECT_TRUE(g().drawn().has_text("Anonymous"));
  // Typing after Escape changes nothing.
  test::type_text(g(), "z");
  EXPECT_EQ(name()->name, "Anonymous");
}

TEST_F(ProfilePanel, ABuiltInPhotoIsStoredAndWrittenToTheUserNode) {
  test::tap_room(g(), photo()->x, photo()->y);
  // goX is the place the photo moves to, so it changes with the press, before the photo gets
  // there.
  EXPECT_EQ(*photo()->goX, kPhotoAsideX);
  EXPECT_EQ(g().count<Obj_ProfileSection_choose_default>(), 4);
  EXPECT_EQ(g().count<Obj_ProfileSection_choose_gallery>(), 1);
  run_frames(g(), 60);
  EXPECT_LT(photo()->alpha, 0.5);  // faded aside: the ring ignores presses
  // The choice is found by its sprite's name, so the test does not depend on the order in which
  // the four were created.
  Obj_ProfileSection_choose_default* second = nullptr;
  for (auto* c : g().all<Obj_ProfileSection_choose_default>())
    if (g().sprites().name(c->spr) == "Sprite_profile_2") second = c;
  ASSERT_NE(second, nullptr);
  test::tap_room(g(), second->x, second->y);
  EXPECT_EQ(load_profile(g())->value("photo", ""), "Sprite_profile_2");
  // A built-in photo is also stored as a picture file, just as an uploaded one is.
  EXPECT_TRUE(g().save_folder().exists("my_pic.png"));
  EXPECT_TRUE(wait_server("photo", "\"Sprite_profile_2\""));
  // The choices take some frames to disappear, and the photo then fades back in towards full
  // alpha.
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists<Obj_ProfileSection_choose_default>(); }, 120));
  EXPECT_FALSE(g().exists<Obj_ProfileSection_choose_gallery>());
  ASSERT_TRUE(run_until(g(), [&] { return photo()->alpha > 0.99; }, 120));
}

// The second press sends the photo back to its starting place at once; the choices need more
// frames to go.
TEST_F(ProfilePanel, TappingThePhotoTwiceClosesTheChooser) {
  test::tap_room(g(), photo()->x, photo()->y);
  test::tap_room(g(), photo()->x, photo()->y);
  EXPECT_EQ(*photo()->goX, photo()->xstart);
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists<Obj_ProfileSection_choose_default>() &&
                                          !g().exists<Obj_ProfileSection_choose_gallery>(); }, 200));
}

TEST_F(ProfilePanel, AGalleryPictureIsUploadedAndThePhotoMemberDeleted) {
  ASSERT_TRUE(wait_server("name", "\"Anonymous\""));
  // A photo is put on the server first, so that the null read at the end proves a deletion and not
  // a member that never existed.
  ASSERT_EQ(http_request("PUT", server_.db_url("Users/" + uid_ + "/photo", server_.admin_query()), "\"Sprite_profile_3\"").status, 200);
  TempDir pictures;
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_4"), 0, pictures.str() + "/holiday.png"));
  ::setenv("DROPLANE_PICTURES_DIR", pictures.path().c_str(), 1);
  test::tap_room(g(), photo()->x, photo()->y);
  run_frames(g(), 60);
  auto* gallery = g().first<Obj_ProfileSection_choose_gallery>();
  ASSERT_NE(gallery, nullptr);
  test::tap_room(g(), gallery->x, gallery->y);
  auto* list = g().first<Obj_Gallery_desktop>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->files.size(), 1u);
  run_frames(g(), 45);
  EXPECT_TRUE(g().drawn().has_text("holiday.png"));
  test::tap_gui(g(), list->x, list->row_y(0));
  ::unsetenv("DROPLANE_PICTURES_DIR");

  // The ring grows towards 100 while the upload runs, then vanishes.
  std::vector<double> shown;
  bool had_target = false;
  // The percentage is empty before the upload starts and again after it ends, so the wait counts
  // an empty value as the end only once a set one has been seen.
  ASSERT_TRUE(run_until(g(), [&] {
    if (photo()->load_porcent) had_target = true;
    shown.push_back(photo()->load_porcent_draw);
    return had_target && !photo()->load_porcent;
  }, 900));
  EXPECT_EQ(photo()->load_porcent_draw, 0);
  double top = 0;
  for (double v : shown) top = std::max(top, v);
  // The drawn value follows the target with a delay, so the test asks for more than 90 and not for
  // exactly 100.
  EXPECT_GT(top, 90);
  EXPECT_TRUE(wait_server("photo", "null"));
  EXPECT_TRUE(g().save_folder().exists("my_pic.png"));
  // The stored picture is loaded again to measure it: it must have been scaled to a width of 196.
  const SpriteId mine = g().sprites().add_from_file(g().save_folder().resolve("my_pic.png")->string(), 1, 0, 0);
  EXPECT_EQ(g().sprites().width(mine), 196);
  // The picture is fetched with the user's own token. Its slash is part of the object's name, so
  // the name is encoded as a single path segment.
  const auto stored = http_request("GET", server_.base_url() + "/v0/b/droplane-didizu.appspot.com/o/" +
                                              test::url_encode("/" + uid_ + ".png"),
                                   "", {"Authorization: Firebase " + Firebase_Auth_getIdTokenLocal(g())});
  EXPECT_EQ(stored.status, 200) << stored.body;
}

TEST_F(ProfilePanel, APictureTheServerWouldRefuseIsNotAppliedAndThePopupSaysWhy) {
  TempDir files;
  struct Case {
    const char* name;
    std::function<std::string()> make;  // writes the file, returns its path
    const char* says;
  };
  const Case cases[] = {
      {"too many bytes",
       [&] {
         const std::string p = files.str() + "/huge.png";
         // The eight bytes of a PNG signature come before the filler, so the file is eight bytes
         // over the limit and is refused for its size, not for its format.
         std::ofstream(p, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n") << std::string(kMaxPictureBytes, 'x');
         return p;
       },
       "picture larger than 4 MB"},
      {"not a picture",
       [&] {
         const std::string p = files.str() + "/notes.png";
         // The ending says PNG but the content is text, so the content has to decide.
         std::ofstream(p) << "just some text, named like a picture";
         return p;
       },
       "not a PNG or JPEG picture"},
      {"a BMP picture",
       [&] {
         const std::string p = files.str() + "/old.bmp";
         std::ofstream(p, std::ios::binary) << "BM" << std::string(60, '\0');
         return p;
       },
       "not a PNG or JPEG picture"},
  };
  for (const Case& c : cases) {
    const std::string path = c.make();
    // The reason is asked for directly and then through the call that receives a gallery choice;
    // the popup must give the same reason.
    EXPECT_EQ(picture_refusal(g(), path), c.says) << c.name;
    photo()->gallery_result(path);
    auto* popup = g().first<Obj_Popup_ok>();
    ASSERT_NE(popup, nullptr) << c.name;
    EXPECT_NE(popup->text.find(c.says), std::string::npos) << c.name << ": " << popup->text;
    EXPECT_FALSE(g().save_folder().exists("my_pic.png")) << c.name << ": applied locally";
    EXPECT_TRUE(photo()->upload_path.empty()) << c.name << ": sent for upload";
    // Removed so that the next case finds its own popup and not this one.
    g().destroy(popup->id());
    run_frames(g(), 2);
  }
  // A picture within the limits is taken.
  const std::string fine = files.str() + "/fine.png";
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_2"), 0, fine));
  EXPECT_EQ(picture_refusal(g(), fine), "");
}

TEST_F(ProfilePanel, APictureDroppedOnTheWindowIsTakenWhileTheGalleryIsOpen) {
  TempDir empty, elsewhere;
  ::setenv("DROPLANE_PICTURES_DIR", empty.path().c_str(), 1);
  photo()->open_gallery();
  ::unsetenv("DROPLANE_PICTURES_DIR");
  auto* list = g().first<Obj_Gallery_desktop>();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->files.empty());
  const std::string dropped = elsewhere.str() + "/dropped.png";
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_3"), 0, dropped));
  // The text file comes first and must be passed over with the list still open, so that the
  // picture after it can be taken.
  for (const std::string& file : {elsewhere.str() + "/notes.txt", dropped}) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    // Whoever receives a drop event frees the file name with SDL_free, so it has to be allocated
    // by SDL.
    e.drop.file = SDL_strdup(file.c_str());
    if (SDL_PushEvent(&e) != 1) SDL_free(e.drop.file);  // not queued (no event loop): still ours
  }
  const InstanceId lid = list->id();
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists(lid) && g().save_folder().exists("my_pic.png"); }, 300));
  // The dropped picture is copied into the save folder before it is used.
  EXPECT_TRUE(g().save_folder().exists("gallery/picked.png"));
  EXPECT_TRUE(wait_server("photo", "null"));
  // The drop events stay queued in a headless run; their file names are the receiver's to free.
  SDL_Event left;
  while (SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_DROPFILE, SDL_DROPFILE) == 1) SDL_free(left.drop.file);
}

// No upload runs here: the recording layer notes the calls, and the test delivers the answers in
// the order it needs.
TEST_F(ProfilePanel, UploadAnswersDriveTheRingAndFailuresSayWhat) {
  auto native = std::make_unique<test::RecordingNativeLayer>();
  // The game takes ownership in set_native, so this plain pointer is valid only as long as the
  // game keeps that layer.
  test::RecordingNativeLayer* rec = native.get();
  g().set_native(std::move(native));
  const std::string picture = g().save_folder().resolve("gallery/p.png")->string();
  std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
  ASSERT_TRUE(g().sprites().save_png(g().sprites().find("Sprite_profile_2"), 0, picture));
  // The value is itself JSON, written as text inside the outer event, so it is encoded a second
  // time.
  auto upload_event = [&](const char* event, nlohmann::json value) {
    rec->deliver({{"type", "Firebase"}, {"event", event}, {"ref", ""}, {"value", value.dump()}, {"exists", 1}});
  };
  const std::string path = "/" + uid_ + ".png";

  photo()->gallery_result(picture);
  ASSERT_EQ(rec->calls_named("storage_upload").size(), 1u);
  EXPECT_EQ(rec->calls_named("storage_upload")[0].args[1], path);
  upload_event("Storage_Upload_OnProgress", {{"BytesTransferred", 50}, {"TotalByteCount", 100}});
  run_frames(g(), 1);
  EXPECT_EQ(photo()->load_porcent.value_or(-1), 50);
  // Counts of the wrong kind, or a native result whose "type" is no text, change nothing.
  upload_event("Storage_Upload_OnProgress", {{"BytesTransferred", "all"}, {"TotalByteCount", nullptr}});
  rec->deliver({{"type", 5}, {"path", 7}});
  run_frames(g(), 1);
  EXPECT_EQ(photo()->load_porcent.value_or(-1), 50);
  run_frames(g(), 60);
  // The drawn value nears its target from below: after 60 frames it is between 45 and 50.
  EXPECT_GT(photo()->load_porcent_draw, 45);  // grown towards 50, still shown
  EXPECT_LT(photo()->load_porcent_draw, 50);
  // An answer counts only if its path is that of the running upload, so the percentage stays at
  // 50.
  upload_event("Storage_Upload_OnSuccess", {{"Path", "/somebody-else.png"}});  // not this upload
  run_frames(g(), 1);
  EXPECT_EQ(photo()->load_porcent.value_or(-1), 50);
  upload_event("Storage_Upload_OnSuccess", {{"Path", path}});
  run_frames(g(), 1);
  EXPECT_EQ(photo()->load_porcent.value_or(-1), 100);
  // Success sets the target to 100 and the ring closes some frames later, while the failure below
  // clears it within one frame.
  ASSERT_TRUE(run_until(g(), [&] { return !photo()->load_porcent; }, 200));
  EXPECT_EQ(photo()->load_porcent_draw, 0);

  photo()->gallery_result(picture);
  upload_event("Storage_Upload_OnFailure", {{"Path", path}});
  run_frames(g(), 1);
  EXPECT_FALSE(photo()->load_porcent);
  auto* popup = g().first<Obj_Popup_ok>();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->text, "Profile upload\nFailed");
}

TEST_F(ProfilePanel, RingButtonsOpenTheirPopupsOnlyWhileThePhotoIsVisible) {
  struct Case {
    const char* button;
    std::function<Instance*()> find;
    const char* popup;
  };
  const Case cases[] = {
      {"statistics", [&] { return static_cast<Instance*>(g().first<Obj_ProfileSection_statistics>()); }, "Obj_Popup_statistics"},
      {"setting", [&] { return static_cast<Instance*>(g().first<Obj_ProfileSection_setting>()); }, "Obj_Popup_Settings"},
      {"Help", [&] { return static_cast<Instance*>(g().first<Obj_ProfileSection_Help>()); }, "Obj_Popup_help_menu"},
      {"email", [&] { return static_cast<Instance*>(g().first<Obj_ProfileSection_email>()); }, "Obj_Popup_contact"},
  };
  // Each button is pressed twice: first with the photo faded, when nothing may open, then with the
  // photo back, when its own popup must open.
  for (const Case& c : cases) {
    Instance* b = c.find();
    ASSERT_NE(b, nullptr) << c.button;
    photo()->alpha = 0.4;  // faded, as while the chooser is shown
    test::tap_room(g(), b->x, b->y);
    // Alpha is not set back by hand. With the photo at its starting place, one frame has to be
    // enough for the button to work again.
    photo()->x = photo()->xstart;
    EXPECT_FALSE(g().exists<Obj_Popup>()) << c.button;
    test::tick_frames(g(), 1);
    test::tap_room(g(), b->x, b->y);
    auto* p = g().first<Obj_Popup>();
    ASSERT_NE(p, nullptr) << c.button;
    EXPECT_EQ(p->object_name(), c.popup);
    g().destroy_all<Obj_Popup>();
    g().destroy_all<Obj_Popup>();  // the age confirmation the settings leave behind
    test::tick_frames(g(), 1);
  }
  g().destroy_all<Obj_Popup>();
  auto* stats = g().first<Obj_ProfileSection_statistics>();
  test::tap_room(g(), stats->x, stats->y);
  auto* card = g().first<Obj_Popup_statistics>();
  ASSERT_NE(card, nullptr);
  // These values come from the profile saved in SetUp, which holds no games won or lost.
  EXPECT_EQ(card->nickname, "Anonymous");
  EXPECT_EQ(card->ranking, 1000);
  EXPECT_EQ(card->wins + card->losses, 0);
}

TEST_F(ProfilePanel, TheSoundButtonSwitchesSoundOnceSignedIn) {
  auto* sound = g().first<Obj_ProfileSection_sound>();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->image_index, 1);
  // The flag is set by hand to test both states: at 0 the press changes nothing, at 1 each press
  // switches the sound.
  sound->login_done = 0;
  test::tap_room(g(), sound->x, sound->y);
  EXPECT_EQ(Script_sound_isOn(g()), 1);
  sound->login_done = 1;
  test::tap_room(g(), sound->x, sound->y);
  EXPECT_EQ(sound->image_index, 0);
  EXPECT_EQ(Script_sound_isOn(g()), 0);
  test::tap_room(g(), sound->x, sound->y);
  EXPECT_EQ(sound->image_index, 1);
  EXPECT_EQ(load_profile(g())->value("sound", -1), 1);
}

// Sound can be changed in two places. The button must take over the choice made in the settings,
// but not before the popups are closed.
TEST_F(ProfilePanel, TheSoundButtonShowsWhatTheSettingsSoundSwitchChose) {
  auto* sound = g().first<Obj_ProfileSection_sound>();
  ASSERT_NE(sound, nullptr);
  auto* popup = g().create<Obj_Popup_Settings>(0, 0, -100);
  run_frames(g(), 45);
  auto* sw = g().first<Obj_Settings_onOff_sound>();
  ASSERT_NE(sw, nullptr);
  test::tap_gui(g(), sw->x, sw->y);
  EXPECT_EQ(Script_sound_isOn(g()), 0);
  EXPECT_EQ(sound->image_index, 1);  // still behind the popup
  test::tap_gui(g(), popup->x, popup->button_y);
  // Closing the settings leads to a confirmation popup, which has to be answered too before no
  // popup is left.
  ASSERT_TRUE(run_until(g(), [&] { return g().exists<Obj_Popup_Settings_confimation>(); }, 120));
  auto* ask = g().first<Obj_Popup_Settings_confimation>();
  run_frames(g(), 45);
  test::tap_gui(g(), ask->x + 90, ask->button_y);
  ASSERT_TRUE(run_until(g(), [&] { return !g().exists<Obj_Popup>(); }, 120));
  // The button needs one frame without popups to pick up the new state.
  run_frames(g(), 1);
  EXPECT_EQ(sound->image_index, 0);
}

// Starts the panel without a saved profile, so the panel has to create the file itself.
class FreshProfilePanel : public ProfilePanel {
  bool settings_made() const override { return false; }
};

TEST_F(FreshProfilePanel, AFileWithoutChatOpensTheSettingsOnceSignedIn) {
  // The fresh file made by the controller lacks the settings keys.
  EXPECT_EQ(load_profile(g())->value("name", ""), "Anonymous");
  EXPECT_FALSE(load_profile(g())->contains("chat"));
  ASSERT_TRUE(run_until(g(), [&] { return g().exists<Obj_Popup>(); }, 60));
  // The settings must open once, not again on each frame in which the keys are still missing.
  EXPECT_EQ(g().count<Obj_Popup>(), 1);
  EXPECT_TRUE(g().first<Obj_Popup>()->object_name() == "Obj_Popup_Settings");
}

}  // namespace
}  // namespace dd::test
