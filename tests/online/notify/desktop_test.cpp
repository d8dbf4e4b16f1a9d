// Desktop counterparts: desktop notifications over a private session bus with a stand-in
// notification service, the pictures folder, numbered files that never replace a file.
#include <dbus/dbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "runtime/files/save_folder.h"
#include "runtime/desktop/freedesktop_notifier.h"
#include "runtime/platform/native.h"
#include "tests/online/notify/notify_fixture.h"

extern char** environ;

namespace dd::test {
namespace {

namespace fs = std::filesystem;

// A dbus-daemon of its own on a socket in a temporary folder.
class PrivateBus {
 public:
  // A constructor has no result to report failure with, so a test has to ask up() before it uses
  // the address.
  PrivateBus() {
    const fs::path conf = fs::path(dir_.path()) / "bus.conf";
    address_ = "unix:path=" + (fs::path(dir_.path()) / "bus").string();
    // The stream is a temporary that dies at the end of this statement, so the file is flushed and
    // closed before the daemon reads it.
    std::ofstream(conf) << "<busconfig><type>session</type><listen>" << address_
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>";
    std::string conf_arg = "--config-file=" + conf.string();
    // The argument list must end in null, and conf_arg must live until the spawn call is over.
    // With --nofork the daemon stays our direct child, so pid_ is the process to signal and to
    // wait for.
    std::vector<char*> argv{const_cast<char*>("dbus-daemon"), conf_arg.data(), const_cast<char*>("--nofork"), nullptr};
    // A failed spawn leaves the pid unspecified, so it is set back to -1; the wait below and the
    // destructor both act only on a positive pid.
    if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // A loaded machine may take a while to start the daemon: wait up to 30 s for its socket.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && !fs::exists(fs::path(dir_.path()) / "bus") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Waiting for the child avoids a zombie and keeps the order right: dir_ is destroyed after this
  // body, when the daemon has already ended.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A positive pid only says that the spawn worked; the socket file shows that the daemon got as
  // far as opening its address.
  bool up() const { return pid_ > 0 && fs::exists(fs::path(dir_.path()) / "bus"); }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// Opens a private connection instead of the one libdbus shares for each address, so that the
// service and the intruder are separate clients within one process. Returns null when opening or
// registering fails. The caller owns the result and must close it before dropping the reference,
// as libdbus demands for private connections.
DBusConnection* connect(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  // Registering gives the connection its unique name on the bus; until then the bus takes no other
  // message from it.
  if (c && !dbus_bus_register(c, &err)) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
    c = nullptr;
  }
  dbus_error_free(&err);
  return c;
}

// Broadcasts the signal by which a notification service reports a chosen action: first the id,
// then the action key. The message names no destination, and the sender name stamped on by the bus
// is the one thing that tells the service's signal from an intruder's. The flush makes sure that
// it is written out before the function returns.
void emit_action(DBusConnection* c, dbus_uint32_t id, const char* key) {
  DBusMessage* m = dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  dbus_connection_send(c, m, nullptr);
  dbus_connection_flush(c);
  dbus_message_unref(m);
}

// A stand-in for the desktop's notification service: answers Notify with ids from 41 up and
// remembers what it was asked to show.
class FakeNotificationService {
 public:
  // One Notify call as it arrived. The actions alternate key and label, so a single action fills
  // two entries.
  struct Shown {
    std::string app, summary, body;
    std::vector<std::string> actions;
  };
  // The name is requested before the thread starts, so this blocking call has the connection to
  // itself and serve() cannot take its reply. Without queueing, a name that is already taken shows
  // at once as owned() being false.
  explicit FakeNotificationService(const std::string& address) : bus_(connect(address)) {
    DBusError err;
    dbus_error_init(&err);
    owned_ = bus_ && dbus_bus_request_name(bus_, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) ==
                         DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    dbus_error_free(&err);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, the join waits until the thread has left the
  // connection, and only then is it closed and released.
  ~FakeNotificationService() {
    stop_ = true;
    thread_.join();
    if (bus_) {
      dbus_connection_close(bus_);
      dbus_connection_unref(bus_);
    }
  }
  bool owned() const { return owned_; }
  // Returns a copy made under the lock, so the test can go on reading it while the thread adds
  // more.
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  /// The player clicks notification `id`.
  void click(dbus_uint32_t id) {
    // Keeps serve() off the connection while the signal is sent. It leaves on the connection that
    // owns the service name, which is what makes it a genuine click.
    std::lock_guard<std::mutex> lock(mutex_);
    emit_action(bus_, id, "default");
  }

 private:
  // Handles what has arrived, then sleeps 5 ms with the lock released; that pause is when shown()
  // and click() get their turn. With no connection the loop ends at once.
  void serve() {
    while (!stop_ && bus_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A timeout of zero moves only the bytes that are ready, so the lock is never held while
        // waiting for traffic.
        dbus_connection_read_write(bus_, 0);
        while (DBusMessage* m = dbus_connection_pop_message(bus_)) {
          // Other messages, such as the bus's own NameAcquired signal, are dropped. Popping hands
          // over a reference, so each message is released here whether answered or not.
          if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) answer(m);
          dbus_message_unref(m);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Runs with mutex_ already held by serve(); locking it again here would deadlock. The arguments
  // are read strictly in the order of the Notify call, so each one must be stepped over even when
  // it is not kept.
  void answer(DBusMessage* m) {
    Shown s;
    DBusMessageIter it, arr;
    dbus_message_iter_init(m, &it);
    // An argument of another type reads as an empty string, and the iterator still moves on, so
    // the later arguments keep their places.
    auto next_string = [&](std::string& out) {
      const char* v = nullptr;
      if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&it, &v);
      out = v ? v : "";
      dbus_message_iter_next(&it);
    };
    std::string icon;
    next_string(s.app);
    dbus_message_iter_next(&it);  // replaces_id
    next_string(icon);
    next_string(s.summary);
    next_string(s.body);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
      dbus_message_iter_recurse(&it, &arr);
      while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING) {
        const char* v = nullptr;
        dbus_message_iter_get_basic(&arr, &v);
        // The text belongs to the message, so it is copied before serve() releases the message.
        s.actions.emplace_back(v);
        dbus_message_iter_next(&arr);
      }
    }
    shown_.push_back(s);
    // The entry is stored first and so counts already: the first notification gets 40 + 1 = 41,
    // the second 42.
    dbus_uint32_t id = 40 + static_cast<dbus_uint32_t>(shown_.size());
    DBusMessage* reply = dbus_message_new_method_return(m);
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    dbus_connection_send(bus_, reply, nullptr);
    dbus_connection_flush(bus_);
    dbus_message_unref(reply);
  }
  DBusConnection* bus_;
  bool owned_ = false;
  // Atomic because the destructor sets it without the mutex while the thread reads it.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Shown> shown_;
  std::thread thread_;
};

// Polls the notifier until `done` holds (30 s at most: generous for a loaded machine, and over
// as soon as it holds); returns the tags clicked meanwhile.
std::vector<std::string> poll_until(DesktopNotifier& n, const std::function<bool(const std::vector<std::string>&)>& done,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  // The condition is tested before each poll, so one that already holds returns without polling.
  // When the limit passes, the tags gathered so far are still returned, and the caller has to
  // check them.
  std::vector<std::string> all;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done(all) && std::chrono::steady_clock::now() < until) {
    for (auto& t : n.poll()) all.push_back(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return all;
}

// Locals are destroyed in reverse order, so the notifier and the service go before the daemon they
// talk to.
TEST(DesktopNotifications, AreShownByTheServiceAndAClickComesBackWithItsTagOnlyFromTheService) {
  PrivateBus bus;
  ASSERT_TRUE(bus.up()) << "dbus-daemon could not be started";
  FakeNotificationService service(bus.address());
  ASSERT_TRUE(service.owned());
  auto notifier = make_freedesktop_notifier("Droplane Didizu", bus.address());
  ASSERT_TRUE(notifier->show("Ana", "Your turn", "MatchAAA"));
  ASSERT_TRUE(notifier->show("<b>Bo</b>", "New message", "MatchBBB"));
  // Wait until both are shown. The service answers each before anything else it sends, and the
  // bus keeps one sender's messages in order, so the ids are read before any click.
  EXPECT_TRUE(poll_until(*notifier, [&](const auto&) { return service.shown().size() == 2; }).empty());
  const auto shown = service.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].app, "Droplane Didizu");
  EXPECT_EQ(shown[0].summary, "Ana");
  EXPECT_EQ(shown[0].body, "Your turn");
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(shown[1].summary, "<b>Bo</b>");  // a name goes as the plain-text summary, unchanged

  // Another program on the bus cannot fake a click.
  DBusConnection* intruder = connect(bus.address());
  ASSERT_NE(intruder, nullptr);
  // Sent before the real click with the same id and key. If the sender were not checked, MatchBBB
  // would come twice, and either the exact comparison or the half-second wait below would show it.
  emit_action(intruder, 42, "default");
  service.click(42);
  const auto clicked = poll_until(*notifier, [](const auto& got) { return !got.empty(); });
  EXPECT_EQ(clicked, (std::vector<std::string>{"MatchBBB"}));
  // Nothing more comes (half a second is plenty for a signal already sent).
  EXPECT_TRUE(poll_until(*notifier, [](const auto& got) { return !got.empty(); }, std::chrono::milliseconds(500)).empty());
  dbus_connection_close(intruder);
  dbus_connection_unref(intruder);
}

// Covers two different absences. On the first bus nobody owns the notification name, and its
// configuration lists no service folders from which the bus could start an owner. In the second
// case there is no bus to connect to at all.
TEST(DesktopNotifications, NothingIsShownWhenTheDesktopHasNoService) {
  PrivateBus bus;
  ASSERT_TRUE(bus.up());
  auto no_service = make_freedesktop_notifier("Droplane Didizu", bus.address());
  EXPECT_FALSE(no_service->show("Ana", "Your turn", "MatchAAA"));
  EXPECT_TRUE(no_service->poll().empty());
  auto no_bus = make_freedesktop_notifier("Droplane Didizu", "unix:path=/nonexistent/bus");
  EXPECT_FALSE(no_bus->show("Ana", "Your turn", "MatchAAA"));
  EXPECT_FALSE(no_bus->show("Ana", "Your turn", "MatchAAA"));  // not tried again, still false
}

struct DirsCase {
  const char* name;
  std::string text;
  std::string expected;  // relative to /home/ana unless absolute
};

class PicturesFolder : public ::testing::TestWithParam<DirsCase> {};

TEST_P(PicturesFolder, IsReadFromTheUserDirsFile) {
  const fs::path home = "/home/ana";
  const std::string& e = GetParam().expected;
  // front() needs a non-empty string, so no case may leave its expected folder empty.
  EXPECT_EQ(xdg_pictures_folder(GetParam().text, home), e.front() == '/' ? fs::path(e) : home / e);
}

// Only a quoted value counts, either absolute or $HOME/ with something after it: $HOME/Bilder
// gives /home/ana/Bilder, while the unquoted, relative and commented lines all fall back to
// /home/ana/Pictures. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, PicturesFolder,
    ::testing::Values(DirsCase{"Default", "", "Pictures"},
                      DirsCase{"Home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
                      DirsCase{"Absolute", "XDG_PICTURES_DIR=\"/data/pics\"", "/data/pics"},
                      DirsCase{"Commented", "# XDG_PICTURES_DIR=\"$HOME/x\"\n", "Pictures"},
                      DirsCase{"HomeItself", "XDG_PICTURES_DIR=\"$HOME/\"", "Pictures"},
                      DirsCase{"Unquoted", "XDG_PICTURES_DIR=$HOME/x", "Pictures"},
                      DirsCase{"Relative", "XDG_PICTURES_DIR=\"pics\"", "Pictures"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberedFiles, NeverReplaceAFileAndCountOnFromTheFirstFreeNumber) {
  TempDir dir;
  const fs::path folder = fs::path(dir.path()) / "shots";
  fs::create_directories(folder);
  std::ofstream(folder / "ipad_0.png") << "keep";
  std::ofstream(folder / "ipad_2.png") << "keep too";
  // The number is passed by reference and comes back as the one claimed: 0 is taken, so the first
  // call ends at 1.
  int n = 0;
  auto a = claim_numbered_file(folder, "ipad_", n, ".png");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->filename(), "ipad_1.png");
  EXPECT_EQ(n, 1);
  // The caller steps past the claimed number itself. The second search starts at 2, finds that
  // file present and ends at 3.
  ++n;
  auto b = claim_numbered_file(folder, "ipad_", n, ".png");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->filename(), "ipad_3.png");
  std::ifstream kept(folder / "ipad_2.png");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep too");
  int m = 0;
  // Nobody can create a folder under /proc, not even root, so the claim has to give up here
  // instead of trying number after number.
  EXPECT_FALSE(claim_numbered_file("/proc/no-such-folder/x", "a", m, ".png"));
}

TEST(DesktopPictures, APictureIsSavedIntoThePicturesFolderUnderANewNameEachTime) {
  TempDir dir;
  TempDir pictures;
  Platform platform;
  SaveFolder save(dir.path());
  DesktopNativeLayer native(platform, save);
  native.set_pictures_folder(pictures.path());
  const fs::path source = fs::path(dir.path()) / "capture.png";
  std::ofstream(source) << "PNG bytes";
  native.picture_save(source.string());
  native.picture_save(source.string());
  // A missing source must still produce an answer, so that the caller is not left waiting for one.
  native.picture_save((fs::path(dir.path()) / "missing.png").string());
  const auto answers = native.poll();
  ASSERT_EQ(answers.size(), 3u);
  // The pictures go into a subfolder named after the game, and the test does not create it
  // beforehand. Numbers start at 1 here, not at 0.
  const fs::path folder = fs::path(pictures.path()) / "Droplane Didizu";
  EXPECT_EQ(answers[0]["path"], (folder / "Droplane Didizu 1.png").string());
  EXPECT_EQ(answers[1]["path"], (folder / "Droplane Didizu 2.png").string());
  EXPECT_EQ(answers[2]["success"], false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i]["success"], true);
    // Reading both files back shows that the second save of the same source left the first one
    // whole.
    EXPECT_EQ(read_whole_file(answers[i]["path"].get<std::string>()), "PNG bytes");
  }
}

}  // namespace
}  // namespace dd::test
