// Notifications in the browser: the page's Notification API stands in for the desktop's
// notification service, behind the same header. Shown only where the player has allowed them;
// a click on one brings the page forward and hands its tag to the game.
#include <emscripten.h>

#include "runtime/platform/desktop_notifier.h"
#include "runtime/platform/system.h"

namespace dd {
namespace {

// clang-format off
EM_JS(int, js_notify, (const char* title, const char* text, const char* tag), {
  if (typeof Notification === "undefined" || Notification.permission !== "granted") return 0;
  var t = UTF8ToString(tag);
  var n = new Notification(UTF8ToString(title), {body: UTF8ToString(text), tag: t});
  n.onclick = function () { window.focus(); (Module.dd.clickedNotifications = Module.dd.clickedNotifications || []).push(t); };
  return 1;
});
EM_JS(int, js_clicked_count, (), { return (Module.dd.clickedNotifications || []).length; });
EM_JS(void, js_take_clicked, (char* out, int cap), { stringToUTF8(Module.dd.clickedNotifications.shift(), out, cap); });
// clang-format on

class BrowserNotifier final : public DesktopNotifier {
 public:
  bool show(const std::string& title, const std::string& text, const std::string& tag) override {
    return js_notify(title.c_str(), text.c_str(), tag.c_str()) != 0;
  }
  std::vector<std::string> poll() override {
    std::vector<std::string> out;
    char tag[512];
    while (js_clicked_count() > 0) {
      js_take_clicked(tag, sizeof tag);
      out.emplace_back(tag);
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(const std::string&) { return std::make_unique<BrowserNotifier>(); }

}  // namespace dd
