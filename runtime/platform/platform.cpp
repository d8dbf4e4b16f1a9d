/*
 * Holds the platform state the game works with: clipboard, links, message boxes and local
 * notifications. Nothing calls back into the game; messages, their answers and due notifications
 * wait in lists until a take or poll call empties them. Notification delays run on the clock from
 * the options, while the wall clock is separate and can be replaced without moving them. Programs
 * started for links are reaped along the way and once more on destruction.
 */
#include "runtime/platform/platform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>

#include "runtime/log/log.h"
#include "runtime/platform/system.h"

namespace dd {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold for bytes above
           // 127, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// Time of day, which can jump when the system clock is set.
double system_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Never runs backwards, so delays measured with it survive a change of the system clock.
double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string_view platform_label(PlatformName name) {
  switch (name) {
    case PlatformName::android: return "Android";
    case PlatformName::ios: return "iOS";
    case PlatformName::browser: return "browser";
    case PlatformName::desktop: break;
  }
  return "desktop";
}

// Accepts exactly the labels above in any letter case: "IOS" gives ios, while "ios " with a space
// gives nothing.
std::optional<PlatformName> parse_platform_name(std::string_view text) {
  for (PlatformName n : {PlatformName::desktop, PlatformName::android, PlatformName::ios, PlatformName::browser}) {
    if (iequals(text, platform_label(n))) return n;
  }
  return std::nullopt;
}

// A message moves from pending to the host, and its answer comes back through answers; the two
// queues are linked only by id.
struct Platform::Impl {
  PlatformOptions options;
  std::string memory_clipboard;
  // Starts at 1, so zero and negative numbers never name a message.
  std::int64_t next_message = 1;
  std::deque<MessageBox> pending;
  std::deque<MessageAnswer> answers;
  std::vector<LocalNotification> scheduled;  // kept sorted by due time
  PlatformLogSink log;
  PlatformClock wall_clock = system_seconds;

  void write_log(const std::string& line) {
    if (log) log(line);
    else log_line(line);
  }
  bool use_system_clipboard() const { return options.system_clipboard; }
};

Platform::Platform(PlatformOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // Filled in here because now_s() calls the clock without checking for an empty one.
  if (!impl_->options.clock) impl_->options.clock = steady_seconds;
}

Platform::~Platform() { reap_children(); }

PlatformName Platform::name() const { return impl_->options.name; }
void Platform::set_name(PlatformName name) { impl_->options.name = name; }
bool Platform::is_phone() const { return name() == PlatformName::android || name() == PlatformName::ios; }

// Falls back on the in-memory text when the system clipboard is switched off or yields none.
std::string Platform::clipboard_text() const {
  if (impl_->use_system_clipboard())
    if (auto text = system_clipboard_text()) return *text;
  return impl_->memory_clipboard;
}

void Platform::set_clipboard_text(std::string text) {
  // When the system takes the text, the in-memory copy is left as it was.
  if (impl_->use_system_clipboard() && set_system_clipboard_text(text)) return;
  impl_->memory_clipboard = std::move(text);
}

// Lets through http, https and mailto addresses only, with the scheme in any letter case.
bool Platform::is_openable_url(std::string_view url) {
  std::size_t rest = 0;
  if (starts_with_nocase(url, "https://")) rest = 8;
  else if (starts_with_nocase(url, "http://")) rest = 7;
  else if (starts_with_nocase(url, "mailto:")) rest = 7;
  else return false;
  if (url.size() <= rest) return false;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Refuses spaces and control characters anywhere in the address; bytes above 0x7f pass.
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool Platform::open_url(std::string_view url) {
  if (!is_openable_url(url)) {
    impl_->write_log("PLAT: refused to open an address that is not http, https or mailto");
    return false;
  }
  const std::vector<std::string> argv{"xdg-open", std::string(url)};
  // A launcher from the options gets the whole command, while open_in_browser gets just the
  // address.
  const bool ok = impl_->options.launcher ? impl_->options.launcher(argv) : open_in_browser(argv[1]);
  if (!ok) impl_->write_log("PLAT: could not start the browser (xdg-open)");
  reap_children();
  return ok;
}

std::int64_t Platform::show_message(std::string text) {
  const std::int64_t id = impl_->next_message++;
  impl_->write_log("PLAT: message " + std::to_string(id) + ": " + text);
  // With automatic acknowledgement the message never becomes pending; its answer is ready for the
  // next poll_messages().
  if (impl_->options.auto_acknowledge_messages) impl_->answers.push_back({id, true});
  else impl_->pending.push_back({id, std::move(text)});
  return id;
}

std::vector<MessageBox> Platform::take_pending_messages() {
  std::vector<MessageBox> out(impl_->pending.begin(), impl_->pending.end());
  impl_->pending.clear();
  return out;
}

void Platform::answer_message(std::int64_t id, bool acknowledged) {
  // Only ids already handed out count: with next_message at 4, those are 1 to 3.
  if (id <= 0 || id >= impl_->next_message) return;
  impl_->answers.push_back({id, acknowledged});
}

std::vector<MessageAnswer> Platform::poll_messages() {
  reap_children();
  std::vector<MessageAnswer> out(impl_->answers.begin(), impl_->answers.end());
  impl_->answers.clear();
  return out;
}

void Platform::schedule_notification(std::string id, std::string title, std::string text,
                                     std::string data, double delay_s) {
  // Scheduling an id again replaces the earlier notification. This has to come before id is moved
  // from below.
  cancel_notification(id);
  // A negative delay counts as zero, making the notification due at once.
  LocalNotification n{std::move(id), std::move(title), std::move(text), std::move(data),
                      now_s() + std::max(0.0, delay_s)};
  auto& list = impl_->scheduled;
  // upper_bound keeps the list sorted and puts equal times in scheduling order: a new 8 among 5,
  // 8, 9 goes after the old 8.
  auto at = std::upper_bound(list.begin(), list.end(), n.due_s,
                             [](double due, const LocalNotification& x) { return due < x.due_s; });
  list.insert(at, std::move(n));
}

void Platform::cancel_notification(std::string_view id) {
  auto& list = impl_->scheduled;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const LocalNotification& n) { return n.id == id; }),
             list.end());
}

std::vector<LocalNotification> Platform::scheduled_notifications() const { return impl_->scheduled; }

std::vector<LocalNotification> Platform::poll_notifications() {
  const double now = now_s();
  auto& list = impl_->scheduled;
  // The list is sorted by due time, so everything due is at the front, and the first later entry
  // ends it. An entry due exactly now is included.
  auto end = std::find_if(list.begin(), list.end(), [&](const LocalNotification& n) { return n.due_s > now; });
  std::vector<LocalNotification> due(std::make_move_iterator(list.begin()), std::make_move_iterator(end));
  // The erased entries were moved from just above, so the move has to come first.
  list.erase(list.begin(), end);
  return due;
}

double Platform::now_s() const { return impl_->options.clock(); }
double Platform::wall_time_s() const { return impl_->wall_clock(); }
// An empty clock brings back the system time, so wall_time_s() always has something to call.
void Platform::set_wall_clock(PlatformClock clock) { impl_->wall_clock = clock ? std::move(clock) : PlatformClock(system_seconds); }

void Platform::set_log_sink(PlatformLogSink sink) { impl_->log = std::move(sink); }

// Runs from open_url(), poll_messages() and the destructor, so regular polling also collects
// programs that ended after their link was opened.
void Platform::reap_children() { reap_started_programs(); }

}  // namespace dd
