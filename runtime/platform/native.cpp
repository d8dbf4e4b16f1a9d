/*
 * Answers the phone-style native calls on a desktop. A request is carried out on the spot and its
 * answer put in queued_, handed on to the platform, notifier or storage backend, or merely logged.
 * Queued answers leave through poll(), which joins them with clicked notifications and the
 * backend's results, so the game has to keep calling it. A gallery request and the chosen file may
 * come in either order; one waiting flag and one kept path match them up. The free functions at
 * the end find the folder that picture_save() falls back on when no other was set.
 */
#include "runtime/platform/native.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "runtime/files/save_folder.h"
#include "runtime/log/log.h"
#include "runtime/platform/desktop_notifier.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/system.h"

namespace dd {
namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------- desktop

namespace {
// The value is moved into the map, and exists goes in as a number, 0 in the failure answers built
// below.
json firebase_result(const char* event, json value, int exists) {
  return json{{"type", "Firebase"}, {"event", event}, {"value", std::move(value)}, {"exists", exists}};
}
}  // namespace

DesktopNativeLayer::DesktopNativeLayer(Platform& platform, SaveFolder& folder)
    : platform_(platform), folder_(folder) {}

// Defined here because deleting the unique_ptr's DesktopNotifier needs the complete type, which
// the header only forward-declares.
DesktopNativeLayer::~DesktopNativeLayer() = default;

// Without a callback the answer is true, so a game with no window counts as focused.
bool DesktopNativeLayer::window_focused() { return !window_focused_ || window_focused_(); }

void DesktopNativeLayer::window_raise() {
  if (window_raise_) window_raise_();
}

bool DesktopNativeLayer::desktop_notification_show(const std::string& title, const std::string& text,
                                                   const std::string& tag) {
  // Made on the first notification and then kept, since clicks are read from this same object in
  // poll(). If the result is null, the next call tries again.
  if (!notifier_) notifier_ = make_desktop_notifier("Droplane Didizu");
  return notifier_ && notifier_->show(title, text, tag);
}

void DesktopNativeLayer::desktop_notification_permission_ask() { ask_desktop_notification_permission(); }

// Queues exactly one answer on every path: the host's cases return with theirs, and the folder
// copy ends in the single push at the bottom.
void DesktopNativeLayer::picture_save(const std::string& path) {
  // A host with a way of its own (the browser's share sheet or a download) takes it first.
  const std::string offered_name = "Droplane Didizu.png";
  switch (offer_picture(path, offered_name)) {
    case PictureOffer::share_sheet:
      queued_.push_back(json{{"type", "Share"}, {"event", "picture"}, {"success", true}, {"how", "share"}});
      return;
    case PictureOffer::download:
      queued_.push_back(
          json{{"type", "Share"}, {"event", "picture"}, {"success", true}, {"how", "download"}, {"path", offered_name}});
      return;
    // A host that tried and failed ends the request here; the picture is not copied to the folder
    // instead.
    case PictureOffer::failed:
      log_line("NATIVE: cannot offer the picture " + path);
      queued_.push_back(json{{"type", "Share"}, {"event", "picture"}, {"success", false}});
      return;
    case PictureOffer::none:
      break;
  }
  const fs::path folder = (pictures_folder_.empty() ? default_pictures_folder() : pictures_folder_) / "Droplane Didizu";
  const fs::path source(path);
  std::string ext = source.extension().string();
  if (ext.empty()) ext = ".png";
  // Starts out as a failure and is turned into a success only once the whole file is written.
  json answer{{"type", "Share"}, {"event", "picture"}, {"success", false}};
  // Read before a name is claimed, so an unreadable source takes no name in the pictures folder.
  const std::optional<std::string> bytes = read_whole_file(source);
  int n = 1;
  const std::optional<fs::path> target = bytes ? claim_numbered_file(folder, "Droplane Didizu ", n, ext) : std::nullopt;
  if (target && write_file_atomically(*target, *bytes)) {
    log_line("NATIVE: picture saved to " + target->string());
    answer["success"] = true;
    answer["path"] = target->string();
  } else {
    if (target) {
      // Removes the claimed target after a failed write, so no incomplete picture stays under that
      // name. The error_code form keeps a failed removal from throwing, and the failure answer is
      // still queued.
      std::error_code ec;
      fs::remove(*target, ec);
    }
    log_line("NATIVE: cannot save the picture " + path + " into " + folder.string());
  }
  queued_.push_back(std::move(answer));
}

// Stands in for a backend's answer when none is plugged in, so a waiting game still gets its
// event. The value is JSON as text, not a nested object: for a/b.png it is the string
// {"Path":"a/b.png"}, with the bare path repeated under ref.
void DesktopNativeLayer::storage_failure(const char* event, const std::string& storage_path) {
  log_line("NATIVE: no storage service configured; " + std::string(event) + " for " + storage_path);
  json r = firebase_result(event, json{{"Path", storage_path}}.dump(), 0);
  r["ref"] = storage_path;
  queued_.push_back(std::move(r));
}

// With a backend nothing is queued here; its answer is fetched later from storage_->poll(). The
// other storage calls work the same way.
void DesktopNativeLayer::storage_upload(const std::string& local_path, const std::string& storage_path) {
  if (storage_) storage_->upload(local_path, storage_path);
  else storage_failure("Storage_Upload_OnFailure", storage_path);
}
void DesktopNativeLayer::storage_get_url(const std::string& storage_path) {
  if (storage_) storage_->get_url(storage_path);
  else storage_failure("Storage_URL_OnFailure", storage_path);
}
// The first value is the storage path, so that is the one a failure reports.
void DesktopNativeLayer::storage_download(const std::string& first, const std::string& second) {
  if (storage_) storage_->download(first, second);
  else storage_failure("Storage_Download_OnFailure", first);
}
void DesktopNativeLayer::storage_delete(const std::string& storage_path) {
  if (storage_) storage_->remove(storage_path);
  else storage_failure("Storage_Delete_OnFailure", storage_path);
}

void DesktopNativeLayer::user_message(const std::string& text) { log_line("NATIVE: message: " + text); }

void DesktopNativeLayer::copy_text(const std::string& text) { platform_.set_clipboard_text(text); }
std::string DesktopNativeLayer::paste_text() { return platform_.clipboard_text(); }

void DesktopNativeLayer::share_text(const std::string& text) {
  // The counter goes up before use, so the first text is shared_text_1.txt. It lives in this
  // object and starts at 0 again in a new one, and a failed write still uses up its number.
  const std::string name = "shared/shared_text_" + std::to_string(++share_count_) + ".txt";
  if (!folder_.write_text(name, text)) {
    queued_.push_back(json{{"type", "Share"}, {"event", "text"}, {"success", false}});
    return;
  }
  const std::string where = folder_.resolve(name)->string();
  log_line("NATIVE: shared text written to " + where);
  queued_.push_back(json{{"type", "Share"}, {"event", "text"}, {"success", true}, {"path", where}});
}

// Only the file name of the source is kept: /tmp/x/cat.png goes to shared/cat.png. Two pictures
// with the same name therefore share one target.
void DesktopNativeLayer::share_image(const std::string& path) {
  std::error_code ec;
  const fs::path source(path);
  const std::string name = "shared/" + (source.filename().empty() ? std::string("picture.png")
                                                                   : source.filename().string());
  auto target = folder_.resolve(name);
  bool ok = false;
  if (target && fs::is_regular_file(source, ec)) {
    // A source that already is the target needs no copy. If the target does not exist yet, this
    // form returns false instead of throwing, and the copy goes ahead.
    if (fs::equivalent(source, *target, ec)) {
      ok = true;
    } else if (auto bytes = read_whole_file(source)) {
      ok = write_file_atomically(*target, *bytes);
    }
  }
  if (!ok) {
    log_line("NATIVE: cannot share picture " + path);
    queued_.push_back(json{{"type", "Share"}, {"event", "image"}, {"success", false}});
    return;
  }
  log_line("NATIVE: shared picture written to " + target->string());
  queued_.push_back(json{{"type", "Share"}, {"event", "image"}, {"success", true}, {"path", target->string()}});
}

// The Android titles are dropped; both phones' calls end in the same file writing.
void DesktopNativeLayer::share_text_android(const std::string&, const std::string& text) { share_text(text); }
void DesktopNativeLayer::share_text_ios(const std::string& text) { share_text(text); }
void DesktopNativeLayer::share_image_android(const std::string&, const std::string& path) { share_image(path); }
void DesktopNativeLayer::share_image_ios(const std::string& path) { share_image(path); }

// Answers yes without asking anyone, in step with share_check_permission().
void DesktopNativeLayer::share_get_permission() {
  queued_.push_back(json{{"type", "ShareImage"}, {"event", "permission"}, {"success", true}});
}

bool DesktopNativeLayer::offer_gallery_file(const fs::path& path) {
  std::error_code ec;
  // Opening the file proves that it can be read, which its type alone does not; it is closed again
  // straight away.
  std::FILE* f = fs::is_regular_file(path, ec) ? std::fopen(path.c_str(), "rb") : nullptr;
  if (!f) {
    log_line("NATIVE: gallery file is not a readable file: " + path.string());
    return false;
  }
  std::fclose(f);
  // Made absolute so that a kept path still holds if the working directory changes; if that fails,
  // the path is used as given.
  const fs::path absolute = fs::absolute(path, ec);
  // A waiting request uses up the file, so the next gallery_open() does not get it again.
  if (gallery_waiting_) {
    gallery_waiting_ = false;
    gallery_file_.clear();
    queued_.push_back(json{{"type", "Gallery"}, {"path", (ec ? path : absolute).string()}});
  } else {
    // Only one file is kept; a later offer replaces it.
    gallery_file_ = ec ? path : absolute;
  }
  return true;
}

// Delivers a kept file once, or sets the waiting flag. Opening again while waiting adds no second
// request: the next file gives one answer.
void DesktopNativeLayer::gallery_open() {
  if (!gallery_file_.empty()) {
    queued_.push_back(json{{"type", "Gallery"}, {"path", gallery_file_.string()}});
    gallery_file_.clear();
    gallery_waiting_ = false;
    return;
  }
  gallery_waiting_ = true;
  log_line("NATIVE: gallery open: drop a picture on the window to choose it");
}

std::string DesktopNativeLayer::android_external_path() { return folder_.root().string(); }
std::string DesktopNativeLayer::ios_path() { return folder_.root().string(); }

// Falling due is reported by Platform::poll_notifications(), not by poll() of this layer.
void DesktopNativeLayer::local_notification_create_ios(const std::string& id, double seconds_from_now,
                                                       const std::string& title, const std::string& text,
                                                       const std::string& data) {
  platform_.schedule_notification(id, title, text, data, seconds_from_now);
}

// Clicks join the end of the queue, behind answers already there, and the backend's results follow
// last, whenever they arrived.
std::vector<NativeResult> DesktopNativeLayer::poll() {
  if (notifier_) {
    for (std::string& tag : notifier_->poll())
      queued_.push_back(json{{"type", "DesktopNotification"}, {"event", "clicked"}, {"tag", std::move(tag)}});
  }
  std::vector<NativeResult> out(queued_.begin(), queued_.end());
  queued_.clear();
  if (storage_) {
    for (NativeResult& r : storage_->poll()) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace dd

namespace dd {

// The first usable line decides; lines that do not fit are skipped. With home /home/a, the value
// "$HOME/Bilder" gives /home/a/Bilder.
std::filesystem::path xdg_pictures_folder(std::string_view text, const std::filesystem::path& home) {
  // Lines look like XDG_PICTURES_DIR="$HOME/Pictures"; the value is "$HOME/..." or absolute.
  std::size_t pos = 0;
  // Each pass moves pos beyond the line's end, so the last line leaves it at size + 1 and the loop
  // stops. Empty text gets one pass over an empty line.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view key = "XDG_PICTURES_DIR=";
    if (line.substr(0, key.size()) != key) continue;
    std::string_view value = line.substr(key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
    // The length check comes first because a lone quote would otherwise pass as both the opening
    // and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value == "$HOME" || value == "$HOME/") break;  // "pictures go in the home folder": use the default
    if (value.substr(0, 6) == "$HOME/") return home / std::string(value.substr(6));
    // Relative values, empty ones and absolute ones containing ".." are passed over, and the
    // search goes on with the next line.
    if (!value.empty() && value.front() == '/' && value.find("..") == std::string_view::npos)
      return std::filesystem::path(std::string(value));
  }
  return home / "Pictures";
}

std::filesystem::path default_pictures_folder() {
  const char* home_env = std::getenv("HOME");
  // An empty HOME counts as unset, and the current directory takes its place.
  const fs::path home = home_env && *home_env ? fs::path(home_env) : fs::current_path();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The first-character test refuses both an empty and a relative XDG_CONFIG_HOME.
  const fs::path dirs = (config && *config == '/' ? fs::path(config) : home / ".config") / "user-dirs.dirs";
  const std::optional<std::string> text = read_whole_file(dirs, 1 << 16);
  // If the file cannot be read, empty text is passed, which gives Pictures under home.
  return xdg_pictures_folder(text ? *text : std::string(), home);
}

}  // namespace dd
