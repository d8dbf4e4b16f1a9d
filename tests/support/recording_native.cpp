/*
 * Replaces the platform's native layer with one that only keeps notes. Each operation except poll
 * appends its name and arguments to calls_, and those with a result then look it up in returns_
 * under the same name, with a default when the test set none. Asynchronous answers take another
 * path: the test queues them in queued_ and poll hands them out.
 */
#include "tests/support/recording_native.h"

namespace dd::test {
using nlohmann::json;

// The braced arguments at the call sites become a JSON array, even for a single one: subscribing
// to "news" stores the array ["news"].
void RecordingNativeLayer::record(std::string name, json args) { calls_.push_back({std::move(name), std::move(args)}); }

// The fallback serves only when the name was not set. The stored value must fit the type the
// caller asks for: a string read with get<bool>() throws.
json RecordingNativeLayer::returned(const std::string& name, json fallback) const {
  auto it = returns_.find(name);
  return it == returns_.end() ? fallback : it->second;
}

// The result holds copies, so it stays usable after clear_calls() or further recording.
std::vector<RecordingNativeLayer::Call> RecordingNativeLayer::calls_named(std::string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

void RecordingNativeLayer::fcm_get_token() { record("fcm_get_token", json::array()); }
void RecordingNativeLayer::fcm_subscribe_to_topic(const std::string& topic) { record("fcm_subscribe_to_topic", {topic}); }
void RecordingNativeLayer::fcm_unsubscribe_from_topic(const std::string& topic) { record("fcm_unsubscribe_from_topic", {topic}); }
// The call is recorded before the answer is looked up, so it is noted even if converting the
// answer throws.
bool RecordingNativeLayer::fcm_is_auto_init_enabled() {
  record("fcm_is_auto_init_enabled", json::array());
  return returned("fcm_is_auto_init_enabled", false).get<bool>();
}
void RecordingNativeLayer::fcm_set_auto_init_enabled(bool on) { record("fcm_set_auto_init_enabled", {on}); }
double RecordingNativeLayer::fcm_ios_permission_10_or_higher() {
  record("fcm_ios_permission_10_or_higher", json::array());
  // The integer fallback 0 becomes 0.0 in the conversion.
  return returned("fcm_ios_permission_10_or_higher", 0).get<double>();
}
double RecordingNativeLayer::fcm_ios_permission_check() {
  record("fcm_ios_permission_check", json::array());
  return returned("fcm_ios_permission_check", 0).get<double>();
}
void RecordingNativeLayer::fcm_ios_permission_get() { record("fcm_ios_permission_get", json::array()); }
void RecordingNativeLayer::storage_upload(const std::string& local_path, const std::string& storage_path) {
  record("storage_upload", {local_path, storage_path});
}
void RecordingNativeLayer::storage_get_url(const std::string& storage_path) { record("storage_get_url", {storage_path}); }
void RecordingNativeLayer::storage_download(const std::string& first, const std::string& second) {
  record("storage_download", {first, second});
}
void RecordingNativeLayer::storage_delete(const std::string& storage_path) { record("storage_delete", {storage_path}); }
void RecordingNativeLayer::analytics_set_current_screen(const std::string& screen) {
  record("analytics_set_current_screen", {screen});
}
void RecordingNativeLayer::user_message(const std::string& text) { record("user_message", {text}); }
void RecordingNativeLayer::initialize_app_ios(const NativeAppConfig& c) {
  // Tests read these by position: index 0 is the client id and index 8 the database URL, so a new
  // field belongs at the end.
  record("initialize_app_ios", {c.client_id, c.android_client_id, c.api_key, c.gcm_sender_id, c.bundle_id,
                                c.project_id, c.storage_bucket, c.google_app_id, c.database_url});
}
void RecordingNativeLayer::copy_text(const std::string& text) {
  record("copy_text", {text});
  // Copied text becomes the next paste_text answer, replacing one given through set_return. It
  // outlives clear_calls(), which empties only the call list.
  returns_["paste_text"] = text;
}
std::string RecordingNativeLayer::paste_text() {
  record("paste_text", json::array());
  return returned("paste_text", "").get<std::string>();
}
void RecordingNativeLayer::share_text_android(const std::string& title, const std::string& text) {
  record("share_text_android", {title, text});
}
void RecordingNativeLayer::share_text_ios(const std::string& text) { record("share_text_ios", {text}); }
void RecordingNativeLayer::share_image_android(const std::string& title, const std::string& path) {
  record("share_image_android", {title, path});
}
void RecordingNativeLayer::share_image_ios(const std::string& path) { record("share_image_ios", {path}); }
// Asking through share_get_permission changes nothing here: the answer stays false until the test
// sets another.
bool RecordingNativeLayer::share_check_permission() {
  record("share_check_permission", json::array());
  return returned("share_check_permission", false).get<bool>();
}
void RecordingNativeLayer::share_get_permission() { record("share_get_permission", json::array()); }
void RecordingNativeLayer::gallery_open() { record("gallery_open", json::array()); }
std::string RecordingNativeLayer::android_external_path() {
  record("android_external_path", json::array());
  return returned("android_external_path", "").get<std::string>();
}
std::string RecordingNativeLayer::ios_path() {
  record("ios_path", json::array());
  return returned("ios_path", "").get<std::string>();
}
void RecordingNativeLayer::local_notification_create_ios(const std::string& id, double seconds_from_now,
                                                         const std::string& title, const std::string& text,
                                                         const std::string& data) {
  // The delay stays a JSON number at index 1, while the other four arguments are strings.
  record("local_notification_create_ios", {id, seconds_from_now, title, text, data});
}
// The default is true, so a test of an unfocused window has to set false first.
bool RecordingNativeLayer::window_focused() {
  record("window_focused", json::array());
  return returned("window_focused", true).get<bool>();
}
void RecordingNativeLayer::window_raise() { record("window_raise", json::array()); }
// Showing succeeds unless the test sets false under this name.
bool RecordingNativeLayer::desktop_notification_show(const std::string& title, const std::string& text,
                                                     const std::string& tag) {
  record("desktop_notification_show", {title, text, tag});
  return returned("desktop_notification_show", true).get<bool>();
}
void RecordingNativeLayer::desktop_notification_permission_ask() {
  record("desktop_notification_permission_ask", json::array());
}
void RecordingNativeLayer::picture_save(const std::string& path) { record("picture_save", {path}); }
// Results leave in the order they were delivered, each of them once. Polling is not recorded, so
// it adds no entries to calls_.
std::vector<NativeResult> RecordingNativeLayer::poll() {
  std::vector<NativeResult> out(queued_.begin(), queued_.end());
  queued_.clear();
  return out;
}

}  // namespace dd::test
