/*
 * Checks the platform service, the desktop native layer built on it and the recording native
 * layer. Most cases replace the outside world through PlatformOptions: a launcher that only notes
 * its arguments and a clock read from a local variable. The default-launcher and SDL clipboard
 * cases leave those replacements out to exercise the real paths. Results are pulled, not pushed: a
 * call queues something and a later poll hands it out once, which is why many cases poll again and
 * expect nothing.
 */
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/files/save_folder.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/recording_native.h"

namespace dd {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

using test::TempDir;

// Both pointers are captured as they are, so the variables behind them must outlive every use of
// the options. With no list, launches are accepted and forgotten; with no clock variable, the
// platform keeps its default clock.
PlatformOptions headless_options(std::vector<std::vector<std::string>>* launched = nullptr, double* now = nullptr) {
  PlatformOptions o;
  o.system_clipboard = false;
  o.launcher = [launched](const std::vector<std::string>& argv) {
    if (launched) launched->push_back(argv);
    return true;
  };
  // The variable is read at each call, so a test moves time by assigning to it.
  if (now) o.clock = [now] { return *now; };
  return o;
}

TEST(Platform, OpensOnlyWebAndMailAddressesAsOneArgument) {
  std::vector<std::vector<std::string>> launched;
  Platform platform(headless_options(&launched));
  platform.set_log_sink([](const std::string&) {});
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://www.example.org/page?x=1&y=2", true},
      {"HTTP://example.org", true},
      {"mailto:contact@example.org", true},
      {"https://example.org/$(id);`id`|x&y'q'", true},  // passed verbatim, never to a shell
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"--help", false},
      {"https://", false},
      {"", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--x", false},
      {"/usr/bin/xterm", false},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so the size checks below count this row's launches alone.
    launched.clear();
    EXPECT_EQ(platform.open_url(c.url), c.opens) << c.url;
    if (c.opens) {
      // A fatal check, because the next line indexes the first entry.
      ASSERT_EQ(launched.size(), 1u) << c.url;
      EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", c.url}));
    } else {
      EXPECT_TRUE(launched.empty()) << c.url;
    }
  }
}

TEST(Platform, DefaultLauncherPassesTheAddressToXdgOpenAsOneArgument) {
  // A stand-in xdg-open first in PATH records how many arguments it got and the first one.
  TempDir dir;
  const fs::path record = dir.path() / "record.txt";
  {
    std::ofstream script(dir.path() / "xdg-open");
    // The script writes to a ".part" file and then renames it, so the record appears complete in
    // one step. The wait below looks only for the file's existence and could otherwise read half
    // of it.
    script << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << record.string() << ".part'\n"
           << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  // A newly written file has no execute permission, and without it the script could not be run
  // from PATH.
  fs::permissions(dir.path() / "xdg-open", fs::perms::owner_all);
  // Copied into a string before PATH is changed, because the pointer from getenv may not stay
  // valid after setenv.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

  // No launcher is given here, so the platform's own one starts a real process.
  PlatformOptions options;
  options.system_clipboard = false;
  Platform platform(options);
  const std::string url = "https://example.org/x?a=1&b=$(id);`id`|y";
  // The result is stored and asserted only after PATH is restored; a failing ASSERT leaves the
  // test at once and would keep the changed PATH for later tests.
  const bool opened = platform.open_url(url);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened);
  // The launcher does not wait for the opener; give a busy machine time to run it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Looks every 10 ms and stops as soon as the record exists, so the 20 seconds are spent only on
  // failure.
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(record)) << "the opener never ran";
  std::ifstream in(record);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  // The address holds "&", ";", "$( )" and backquotes. Had a shell interpreted it, the address
  // would have been cut or altered; a count of 1 and equal text show that it arrived whole.
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);
}

// The last argument of setenv is 0, so a video driver already chosen in the environment is kept
// and "dummy" is only the fallback.
TEST(Platform, ClipboardGoesThroughSdlWhenItsVideoIsUp) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  // Built with default options, since headless_options turns the system clipboard off.
  Platform platform;
  platform.set_clipboard_text("AB3D");
  EXPECT_EQ(platform.clipboard_text(), "AB3D");
  // SDL hands over a copy that the caller must release with SDL_free. Asking SDL directly bypasses
  // the platform object, which might be answering from its own memory.
  char* direct = SDL_GetClipboardText();
  EXPECT_STREQ(direct, "AB3D") << "the text is on the system clipboard, not only in memory";
  SDL_free(direct);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Platform, ActsAsThePlatformItIsSetTo) {
  Platform platform(headless_options());
  EXPECT_EQ(platform.name(), PlatformName::desktop);
  EXPECT_FALSE(platform.is_phone());
  // Desktop comes last so that it is also tested as a change back from another platform, not just
  // as the starting value.
  const std::pair<PlatformName, const char*> cases[] = {{PlatformName::android, "Android"},
                                                        {PlatformName::ios, "iOS"},
                                                        {PlatformName::browser, "browser"},
                                                        {PlatformName::desktop, "desktop"}};
  for (const auto& [name, label] : cases) {
    platform.set_name(name);
    EXPECT_EQ(platform_label(platform.name()), label);
    // The label must parse back to the name it came from, so the two functions have to change
    // together.
    EXPECT_EQ(parse_platform_name(label), name);
    EXPECT_EQ(platform.is_phone(), name == PlatformName::android || name == PlatformName::ios);
  }
  // The lower-case spelling is accepted beside the label "Android"; an unknown word gives an empty
  // optional, not a default platform.
  EXPECT_EQ(parse_platform_name("android"), PlatformName::android);
  EXPECT_FALSE(parse_platform_name("windows").has_value());
}

TEST(Platform, ClipboardKeepsTextWithoutAWindow) {
  Platform platform(headless_options());
  // Nothing has been copied yet, and that reads as an empty string.
  EXPECT_EQ(platform.clipboard_text(), "");
  platform.set_clipboard_text("Droplane Didizu\nJoin me with this code: AB3D");
  EXPECT_EQ(platform.clipboard_text(), "Droplane Didizu\nJoin me with this code: AB3D");
}

TEST(Platform, MessageBoxesReturnAtOnceAndAreAnsweredLater) {
  PlatformOptions options = headless_options();
  Platform automatic(options);
  automatic.set_log_sink([](const std::string&) {});
  // The returned id is the link between a box and its later answer.
  const auto a = automatic.show_message("FILE 'x' NOT FOUND!");
  const auto answers = automatic.poll_messages();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, a);
  EXPECT_TRUE(automatic.poll_messages().empty()) << "an answer is handed out once";

  // Without automatic answers, the boxes are fetched with take_pending_messages and each is
  // answered by its id.
  options.auto_acknowledge_messages = false;
  Platform presented(options);
  presented.set_log_sink([](const std::string&) {});
  const auto first = presented.show_message("one");
  const auto second = presented.show_message("two");
  EXPECT_NE(first, second);
  EXPECT_TRUE(presented.poll_messages().empty()) << "nothing is answered before the player acts";
  auto boxes = presented.take_pending_messages();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "two");
  // Answering the second box first shows that answers follow ids, not the order of showing. The
  // first box stays open, so one answer is expected below.
  presented.answer_message(second);
  presented.answer_message(999);  // never shown: ignored
  auto got = presented.poll_messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, second);
}

TEST(Platform, LocalNotificationsComeDueInOrderAndReplaceTheirId) {
  // Times are in seconds on the injected clock. At 1000, HOME is set for 87400, CPU for 173800 and
  // SOON for 1010.
  double now = 1000;
  Platform platform(headless_options(nullptr, &now));
  platform.schedule_notification("HOME", "Droplane Didizu", "Hey! Come back", "{}", 86400);
  platform.schedule_notification("CPU", "Droplane Didizu", "Try beat the CPU", "", 2 * 86400);
  platform.schedule_notification("SOON", "t", "x", "", 10);
  now += 3600;
  // The same id replaces the earlier entry, and the delay counts from the current time: 4600 +
  // 86400 = 91000.
  platform.schedule_notification("HOME", "Droplane Didizu", "Hey! Come back", "{\"a\":1}", 86400);
  // SOON was due at 1010 and the clock is at 4600, but nothing has polled yet, so it can still be
  // cancelled.
  platform.cancel_notification("SOON");
  // Cancelling an unknown id has no effect on the others.
  platform.cancel_notification("never-scheduled");

  auto scheduled = platform.scheduled_notifications();
  ASSERT_EQ(scheduled.size(), 2u) << "one HOME, one CPU";
  EXPECT_EQ(scheduled[0].id, "HOME");
  EXPECT_DOUBLE_EQ(scheduled[0].due_s, 1000 + 3600 + 86400);
  EXPECT_EQ(scheduled[0].data, "{\"a\":1}");

  // 87410 is just past the first HOME's time and still before the new one's 91000, so a leftover
  // entry would show up here.
  now = 1000 + 86400 + 10;
  EXPECT_TRUE(platform.poll_notifications().empty()) << "the first HOME was replaced";
  // 173801 is past both 91000 and 173800; the two come out together, earliest first.
  now = 1000 + 2 * 86400 + 1;
  auto due = platform.poll_notifications();
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, "HOME");
  EXPECT_EQ(due[1].id, "CPU");
  EXPECT_TRUE(platform.poll_notifications().empty());
  EXPECT_TRUE(platform.scheduled_notifications().empty());
}

TEST(RecordingNativeLayer, RecordsCallsAndHandsOutDeliveredResults) {
  test::RecordingNativeLayer native;
  // Calls go through the interface, as the game would make them, while the test steers and
  // inspects through the concrete type.
  NativeLayer& layer = native;
  layer.fcm_get_token();
  layer.storage_upload("/save/my_pic.png", "/uid.png");
  layer.share_text_android("Share Your Code", "Join me with this code: AB3D");
  layer.local_notification_create_ios("CPU", 172800, "Droplane Didizu", "Try beat the CPU", "");
  EXPECT_FALSE(layer.share_check_permission()) << "neutral default";
  native.set_return("share_check_permission", true);
  EXPECT_TRUE(layer.share_check_permission());
  native.set_return("ios_path", "/var/mobile/Documents");
  EXPECT_EQ(layer.ios_path(), "/var/mobile/Documents");
  layer.copy_text("AB3D");
  EXPECT_EQ(layer.paste_text(), "AB3D");

  // Queries count as well as commands: four requests, two permission checks, one ios_path, one
  // copy and one paste. Calls to set_return are not recorded.
  ASSERT_EQ(native.calls().size(), 9u);
  EXPECT_EQ(native.calls()[0].name, "fcm_get_token");
  // Arguments are kept as a JSON array in the order they were passed.
  EXPECT_EQ(native.calls()[1].args, json({"/save/my_pic.png", "/uid.png"}));
  auto share = native.calls_named("share_text_android");
  ASSERT_EQ(share.size(), 1u);
  EXPECT_EQ(share[0].args[0], "Share Your Code");
  EXPECT_EQ(native.calls_named("local_notification_create_ios")[0].args[1], 172800);

  EXPECT_TRUE(layer.poll().empty());
  native.deliver({{"type", "Firebase"}, {"event", "FCM_getToken"}, {"value", "tok"}});
  native.deliver({{"type", "Gallery"}, {"path", "/tmp/p.png"}});
  // One poll takes everything delivered so far, in order of delivery.
  auto results = layer.poll();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["event"], "FCM_getToken");
  EXPECT_EQ(results[1]["type"], "Gallery");
  EXPECT_TRUE(layer.poll().empty());
}

TEST(DesktopNativeLayer, SharesIntoTheSaveFolderAndSaysWhere) {
  TempDir dir;
  SaveFolder folder(dir.path() / "save");
  Platform platform(headless_options());
  DesktopNativeLayer native(platform, folder);

  native.share_text_android("Share Your Code", "Join me with this code: AB3D");
  // The unnamed stream closes at the end of this statement, so the bytes are in the file before it
  // is shared.
  std::ofstream(dir.path() / "Screen.png", std::ios::binary) << "PNGDATA";
  native.share_image_ios((dir.path() / "Screen.png").string());
  native.share_image_android("Droplane Didizu", (dir.path() / "missing.png").string());

  auto results = native.poll();
  // Three shares give three results in call order, the failed one included, so the indexes below
  // match the calls above.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["type"], "Share");
  EXPECT_TRUE(results[0]["success"].get<bool>());
  std::ifstream text(results[0]["path"].get<std::string>());
  // The empty braces make the end-of-stream iterator, so the whole file is read, line breaks
  // included.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(text), {}), "Join me with this code: AB3D");
  EXPECT_TRUE(results[1]["success"].get<bool>());
  EXPECT_EQ(*read_whole_file(results[1]["path"].get<std::string>()), "PNGDATA");
  EXPECT_EQ(fs::path(results[1]["path"].get<std::string>()).parent_path(), folder.root() / "shared");
  EXPECT_FALSE(results[2]["success"].get<bool>()) << "a missing picture is reported, not shared";

  EXPECT_TRUE(native.share_check_permission());
  native.share_get_permission();
  EXPECT_EQ(native.poll().at(0), (json{{"type", "ShareImage"}, {"event", "permission"}, {"success", true}}));
  EXPECT_EQ(native.ios_path(), folder.root().string());
  native.copy_text("AB3D");
  EXPECT_EQ(platform.clipboard_text(), "AB3D");
}

TEST(DesktopNativeLayer, GalleryDeliversTheFileThePlayerChose) {
  TempDir dir;
  SaveFolder folder(dir.path() / "save");
  Platform platform(headless_options());
  DesktopNativeLayer native(platform, folder);
  const fs::path photo = dir.path() / "photo.png";
  std::ofstream(photo, std::ios::binary) << "img";

  // A file that does not exist is refused, and the later poll shows that it was not queued either.
  EXPECT_FALSE(native.offer_gallery_file(dir.path() / "nope.png"));
  native.gallery_open();
  EXPECT_TRUE(native.gallery_waiting());
  EXPECT_TRUE(native.poll().empty()) << "nothing until the player chooses";
  EXPECT_TRUE(native.offer_gallery_file(photo));
  EXPECT_EQ(native.poll(), (std::vector<NativeResult>{{{"type", "Gallery"}, {"path", photo.string()}}}));

  // A file chosen before the picker opens is taken when it opens.
  EXPECT_TRUE(native.offer_gallery_file(photo));
  EXPECT_TRUE(native.poll().empty());
  native.gallery_open();
  EXPECT_EQ(native.poll().at(0)["path"], photo.string());
  EXPECT_FALSE(native.gallery_waiting());
}

// Logs each call and queues a result for get_url alone, which is enough to tell whether a
// backend's results come out of the native layer's own poll.
class FakeStorage : public StorageBackend {
 public:
  void upload(const std::string& l, const std::string& s) override { calls.push_back("upload " + l + " " + s); }
  void get_url(const std::string& s) override {
    calls.push_back("url " + s);
    // The "value" field is JSON written as text inside the result, so a reader has to parse it a
    // second time.
    out.push_back({{"type", "Firebase"}, {"event", "Storage_URL_OnSuccess"},
                   {"value", json{{"Path", s}, {"URL", "http://x/" + s}}.dump()}});
  }
  void download(const std::string& a, const std::string& b) override { calls.push_back("download " + a + " " + b); }
  void remove(const std::string& s) override { calls.push_back("delete " + s); }
  std::vector<NativeResult> poll() override {
    // Copied before clearing, so a result is given out once.
    auto r = out;
    out.clear();
    return r;
  }
  std::vector<std::string> calls;
  std::vector<NativeResult> out;
};

TEST(DesktopNativeLayer, StorageGoesToItsBackendOrFailsVisibly) {
  TempDir dir;
  SaveFolder folder(dir.path());
  Platform platform(headless_options());
  DesktopNativeLayer native(platform, folder);

  // Each row pairs a call with the event expected when no backend is set. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  const std::pair<void (*)(NativeLayer&), const char*> cases[] = {
      {[](NativeLayer& n) { n.storage_upload("/a.png", "/uid.png"); }, "Storage_Upload_OnFailure"},
      {[](NativeLayer& n) { n.storage_get_url("/uid.png"); }, "Storage_URL_OnFailure"},
      {[](NativeLayer& n) { n.storage_download("/uid.png", "/b.png"); }, "Storage_Download_OnFailure"},
      {[](NativeLayer& n) { n.storage_delete("/uid.png"); }, "Storage_Delete_OnFailure"},
  };
  for (const auto& [call, event] : cases) {
    call(native);
    auto results = native.poll();
    // Without a backend a call must still produce exactly one result; otherwise a game waiting for
    // the event would wait forever.
    ASSERT_EQ(results.size(), 1u) << event;
    EXPECT_EQ(results[0]["event"], event);
    EXPECT_EQ(results[0]["exists"], 0);
  }

  FakeStorage storage;
  native.set_storage_backend(&storage);
  for (const auto& [call, event] : cases) call(native);
  EXPECT_EQ(storage.calls, (std::vector<std::string>{"upload /a.png /uid.png", "url /uid.png",
                                                     "download /uid.png /b.png", "delete /uid.png"}));
  // All four calls reached the backend, but it queues a result only for the URL. Any second result
  // here would be a failure event made by the layer itself.
  auto results = native.poll();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(json::parse(results[0]["value"].get<std::string>())["Path"], "/uid.png");
}

TEST(DesktopNativeLayer, IosNotificationsGoToThePlatformSchedule) {
  TempDir dir;
  SaveFolder folder(dir.path());
  double now = 50;
  Platform platform(headless_options(nullptr, &now));
  DesktopNativeLayer native(platform, folder);
  native.local_notification_create_ios("CPU", 120, "Droplane Didizu", "Try beat the CPU", "");
  auto scheduled = platform.scheduled_notifications();
  ASSERT_EQ(scheduled.size(), 1u);
  // The delay is added to the clock at the time of the call: 50 + 120 = 170.
  EXPECT_DOUBLE_EQ(scheduled[0].due_s, 170);
  EXPECT_EQ(scheduled[0].text, "Try beat the CPU");
}

}  // namespace
}  // namespace dd
