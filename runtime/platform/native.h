#pragma once
// The phone's native layer: push, storage, analytics, short messages, clipboard, sharing, the
// gallery picker, storage folders and the iOS local notification.
//
// Calls return at once. Answers are maps (JSON objects) queued by the implementation and handed
// out by poll() on the game thread; the game raises its backend result event once per map, with
// the map as the native data. Firebase answers carry "type" "Firebase", "event" and "value"
// (a text unless stated); share-permission answers {"type":"ShareImage","event":"permission",
// "success":bool}; gallery answers {"type":"Gallery","path":"<local file>"}.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dd {

class Platform;
class SaveFolder;
class DesktopNotifier;

/// One answer of the native layer.
using NativeResult = nlohmann::json;

/// The service configuration handed to the iOS start-up, in the order it is passed.
struct NativeAppConfig {
  std::string client_id, android_client_id, api_key, gcm_sender_id, bundle_id, project_id,
      storage_bucket, google_app_id, database_url;
};

class NativeLayer {
 public:
  virtual ~NativeLayer() = default;

  // Push (Cloud Messaging).
  /// Asks for the push token; answer "FCM_getToken" (value: the token), none where push is absent.
  virtual void fcm_get_token() = 0;
  /// Subscribes the device to a push topic (forwarded; the game subscribes to none).
  virtual void fcm_subscribe_to_topic(const std::string& topic) = 0;
  /// Ends a topic subscription.
  virtual void fcm_unsubscribe_from_topic(const std::string& topic) = 0;
  /// Whether push registers itself automatically at start-up.
  virtual bool fcm_is_auto_init_enabled() = 0;
  /// Switches that automatic registration.
  virtual void fcm_set_auto_init_enabled(bool on) = 0;
  /// 1 on iOS 10 or later, else 0.
  virtual double fcm_ios_permission_10_or_higher() = 0;
  /// iOS 10+: answers "FCM_iOS_permission_check" (number value 0..3) and returns 0; older iOS:
  /// returns non-zero at once when notifications are permitted.
  virtual double fcm_ios_permission_check() = 0;
  /// Shows the system permission prompt; answer "FCM_iOS_permission_get" (number 1 granted, 0 not).
  virtual void fcm_ios_permission_get() = 0;

  // Storage. Answers as listed per operation ("Storage_Upload_OnProgress" repeatedly, then
  // "Storage_Upload_OnSuccess"/"Storage_Upload_OnFailure"; "Storage_URL_OnSuccess" with value
  // the JSON text {"Path":..,"URL":..} or "Storage_URL_OnFailure"; download and delete alike).
  /// Uploads a local file to a storage path.
  virtual void storage_upload(const std::string& local_path, const std::string& storage_path) = 0;
  /// Asks for the download address of a storage path.
  virtual void storage_get_url(const std::string& storage_path) = 0;
  /// Downloads; the two values are forwarded in order (storage path, local file).
  virtual void storage_download(const std::string& first, const std::string& second) = 0;
  /// Deletes a storage object.
  virtual void storage_delete(const std::string& storage_path) = 0;

  // Analytics and messages.
  /// Tells analytics the name of the screen now shown.
  virtual void analytics_set_current_screen(const std::string& screen) = 0;
  /// A short on-screen message shown by the platform (phones).
  virtual void user_message(const std::string& text) = 0;
  /// Starts the native services on iOS.
  virtual void initialize_app_ios(const NativeAppConfig& config) = 0;

  // Clipboard.
  /// Puts a text on the device clipboard.
  virtual void copy_text(const std::string& text) = 0;
  /// The device clipboard's text ("" when empty).
  virtual std::string paste_text() = 0;

  // Sharing and files.
  /// Android share sheet with a title and a text.
  virtual void share_text_android(const std::string& title, const std::string& text) = 0;
  /// iOS share sheet with a text.
  virtual void share_text_ios(const std::string& text) = 0;
  /// Android share sheet with a title and a picture file.
  virtual void share_image_android(const std::string& title, const std::string& path) = 0;
  /// iOS share sheet with a picture file.
  virtual void share_image_ios(const std::string& path) = 0;
  /// True when the app may write the file it shares.
  virtual bool share_check_permission() = 0;
  /// Asks for that permission; answer {"type":"ShareImage","event":"permission","success":bool}.
  virtual void share_get_permission() = 0;
  /// Opens the gallery picker; answer {"type":"Gallery","path":...} once a picture is chosen.
  virtual void gallery_open() = 0;
  /// A writable folder on Android external storage (no trailing slash).
  virtual std::string android_external_path() = 0;
  /// A writable folder on iOS (no trailing slash).
  virtual std::string ios_path() = 0;

  // Local notifications.
  /// Schedules an iOS local notification seconds_from_now ahead; data is passed unchanged.
  virtual void local_notification_create_ios(const std::string& id, double seconds_from_now,
                                             const std::string& title, const std::string& text,
                                             const std::string& data) = 0;

  // Desktop counterparts (a phone's layer answers as noted).
  /// True while the game's window has the focus (phones and windowless games: true).
  virtual bool window_focused() = 0;
  /// Brings the game's window to the front.
  virtual void window_raise() = 0;
  /// Shows a desktop notification; a click on it answers
  /// {"type":"DesktopNotification","event":"clicked","tag":tag}. False (and nothing shown) when
  /// the desktop has no notification service.
  virtual bool desktop_notification_show(const std::string& title, const std::string& text,
                                         const std::string& tag) = 0;
  /// Asks the player to allow desktop notifications where the system wants that first (the
  /// browser); call it from a player's press. Nothing where they need no permission.
  virtual void desktop_notification_permission_ask() = 0;
  /// Keeps a copy of a picture file where the player keeps pictures, never replacing a file;
  /// answer {"type":"Share","event":"picture","success":bool,"path":the copy}. Where the host
  /// hands pictures on its own way (the browser) the answer says how: "how" "share" (the share
  /// sheet opened) or "download" (with "path" the downloaded file's name).
  virtual void picture_save(const std::string& path) = 0;

  /// Answers queued since the last call, in order.
  virtual std::vector<NativeResult> poll() = 0;
};

/// The player's pictures folder from the text of an XDG user-dirs file (XDG_PICTURES_DIR,
/// "$HOME/..." or an absolute path); home + "Pictures" when the text names none.
std::filesystem::path xdg_pictures_folder(std::string_view user_dirs_text, const std::filesystem::path& home);
/// The pictures folder of this user ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/...).
std::filesystem::path default_pictures_folder();

/// Storage on desktop: carried out by the backend's storage REST client. Results are native maps
/// (the same events as on phones), handed out by poll().
class StorageBackend {
 public:
  virtual ~StorageBackend() = default;
  /// As NativeLayer::storage_upload.
  virtual void upload(const std::string& local_path, const std::string& storage_path) = 0;
  /// As NativeLayer::storage_get_url.
  virtual void get_url(const std::string& storage_path) = 0;
  /// As NativeLayer::storage_download.
  virtual void download(const std::string& first, const std::string& second) = 0;
  /// As NativeLayer::storage_delete.
  virtual void remove(const std::string& storage_path) = 0;
  /// Answers that arrived since the last call; called from DesktopNativeLayer::poll().
  virtual std::vector<NativeResult> poll() = 0;
};

/// Desktop native layer. Clipboard through the platform; sharing writes the text or picture into
/// the save folder's "shared" folder and answers {"type":"Share","event":"text"|"image",
/// "path":...} saying where; the gallery delivers a file the player chose (offer_gallery_file);
/// storage goes to the StorageBackend (without one, every storage call answers its failure
/// event); push is absent (no token is ever answered); iOS notifications go to the platform.
class DesktopNativeLayer : public NativeLayer {
 public:
  /// platform and folder must outlive this object.
  DesktopNativeLayer(Platform& platform, SaveFolder& folder);
  ~DesktopNativeLayer() override;

  /// The window whose focus is asked and which is raised: its two answers (empty: no window,
  /// always focused, never raised).
  void set_window(std::function<bool()> focused, std::function<void()> raise) {
    window_focused_ = std::move(focused);
    window_raise_ = std::move(raise);
  }
  /// Replaces the folder pictures are saved into (default: the XDG pictures folder).
  void set_pictures_folder(std::filesystem::path folder) { pictures_folder_ = std::move(folder); }

  /// Plugs in (or removes, with nullptr) the storage backend; not owned, must outlive its use.
  void set_storage_backend(StorageBackend* backend) { storage_ = backend; }
  /// The player chose a picture file (dropped on the window, or given by path). An open gallery
  /// picker answers with it; otherwise it is kept for the next gallery_open(). False (and nothing
  /// kept) when the path is not a readable regular file.
  bool offer_gallery_file(const std::filesystem::path& path);
  /// True while a gallery_open() waits for a file.
  bool gallery_waiting() const { return gallery_waiting_; }
  /// The screen name analytics was last told ("" before any).
  const std::string& current_screen() const { return current_screen_; }

  void fcm_get_token() override {}
  void fcm_subscribe_to_topic(const std::string&) override {}
  void fcm_unsubscribe_from_topic(const std::string&) override {}
  bool fcm_is_auto_init_enabled() override { return false; }
  void fcm_set_auto_init_enabled(bool) override {}
  double fcm_ios_permission_10_or_higher() override { return 0; }
  double fcm_ios_permission_check() override { return 0; }
  void fcm_ios_permission_get() override {}
  void storage_upload(const std::string& local_path, const std::string& storage_path) override;
  void storage_get_url(const std::string& storage_path) override;
  void storage_download(const std::string& first, const std::string& second) override;
  void storage_delete(const std::string& storage_path) override;
  void analytics_set_current_screen(const std::string& screen) override { current_screen_ = screen; }
  void user_message(const std::string& text) override;
  void initialize_app_ios(const NativeAppConfig&) override {}
  void copy_text(const std::string& text) override;
  std::string paste_text() override;
  void share_text_android(const std::string& title, const std::string& text) override;
  void share_text_ios(const std::string& text) override;
  void share_image_android(const std::string& title, const std::string& path) override;
  void share_image_ios(const std::string& path) override;
  bool share_check_permission() override { return true; }
  void share_get_permission() override;
  void gallery_open() override;
  std::string android_external_path() override;
  std::string ios_path() override;
  void local_notification_create_ios(const std::string& id, double seconds_from_now,
                                     const std::string& title, const std::string& text,
                                     const std::string& data) override;
  bool window_focused() override;
  void window_raise() override;
  bool desktop_notification_show(const std::string& title, const std::string& text,
                                 const std::string& tag) override;
  void desktop_notification_permission_ask() override;
  void picture_save(const std::string& path) override;
  std::vector<NativeResult> poll() override;

 private:
  void share_text(const std::string& text);
  void share_image(const std::string& path);
  void storage_failure(const char* event, const std::string& storage_path);

  Platform& platform_;
  SaveFolder& folder_;
  StorageBackend* storage_ = nullptr;
  std::deque<NativeResult> queued_;
  std::string current_screen_;
  std::filesystem::path gallery_file_;
  bool gallery_waiting_ = false;
  std::int64_t share_count_ = 0;
  std::function<bool()> window_focused_;
  std::function<void()> window_raise_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::filesystem::path pictures_folder_;
};

}  // namespace dd
