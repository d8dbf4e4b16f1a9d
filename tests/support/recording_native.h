#pragma once
// A native layer for tests: it writes down every call with its arguments, answers calls that
// return something with what the test set, and hands out the results the test delivers.
//
//   auto native = std::make_unique<dd::test::RecordingNativeLayer>();
//   auto& calls = *native;
//   game.set_native(std::move(native));

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/native.h"

namespace dd::test {

/// Records every call with its arguments and lets the test deliver answers.
class RecordingNativeLayer : public NativeLayer {
 public:
  /// One recorded call: the operation's name (as the member function is named) and arguments.
  struct Call {
    std::string name;
    nlohmann::json args;  ///< array of the arguments in order
  };

  /// Every call so far, in order.
  const std::vector<Call>& calls() const { return calls_; }
  /// The calls with one name, in order.
  std::vector<Call> calls_named(std::string_view name) const;
  /// Forgets the recorded calls.
  void clear_calls() { calls_.clear(); }
  /// Queues an answer for the next poll().
  void deliver(NativeResult result) { queued_.push_back(std::move(result)); }
  /// Value returned by a call that returns something (by operation name); otherwise a neutral
  /// default (false, 0, "").
  void set_return(std::string name, nlohmann::json value) { returns_[std::move(name)] = std::move(value); }

  void fcm_get_token() override;
  void fcm_subscribe_to_topic(const std::string& topic) override;
  void fcm_unsubscribe_from_topic(const std::string& topic) override;
  bool fcm_is_auto_init_enabled() override;
  void fcm_set_auto_init_enabled(bool on) override;
  double fcm_ios_permission_10_or_higher() override;
  double fcm_ios_permission_check() override;
  void fcm_ios_permission_get() override;
  void storage_upload(const std::string& local_path, const std::string& storage_path) override;
  void storage_get_url(const std::string& storage_path) override;
  void storage_download(const std::string& first, const std::string& second) override;
  void storage_delete(const std::string& storage_path) override;
  void analytics_set_current_screen(const std::string& screen) override;
  void user_message(const std::string& text) override;
  void initialize_app_ios(const NativeAppConfig& config) override;
  void copy_text(const std::string& text) override;
  std::string paste_text() override;
  void share_text_android(const std::string& title, const std::string& text) override;
  void share_text_ios(const std::string& text) override;
  void share_image_android(const std::string& title, const std::string& path) override;
  void share_image_ios(const std::string& path) override;
  bool share_check_permission() override;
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
  void record(std::string name, nlohmann::json args);
  nlohmann::json returned(const std::string& name, nlohmann::json fallback) const;
  std::vector<Call> calls_;
  std::deque<NativeResult> queued_;
  std::map<std::string, nlohmann::json, std::less<>> returns_;
};

}  // namespace dd::test
