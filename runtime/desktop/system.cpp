// System services on the desktop: clipboard, the program's folder, the screen saver, dropped files.
#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "runtime/host.h"

namespace dd {

std::optional<std::string> system_clipboard_text() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::nullopt;
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

bool set_system_clipboard_text(const std::string& text) {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(text.c_str()) == 0;
}

std::string program_folder() {
  char* base = SDL_GetBasePath();
  if (!base) return {};
  std::string out = base;
  SDL_free(base);
  return out;
}

void keep_screen_on() { SDL_DisableScreenSaver(); }

namespace {
std::mutex g_children_lock;
std::vector<pid_t> g_children;  // started browsers not yet reaped
}  // namespace

bool open_in_browser(const std::string& url) {
  std::string program = "xdg-open", address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
  std::lock_guard<std::mutex> hold(g_children_lock);
  g_children.push_back(pid);
  return true;
}

void reap_started_programs() {
  std::lock_guard<std::mutex> hold(g_children_lock);
  g_children.erase(std::remove_if(g_children.begin(), g_children.end(),
                                  [](pid_t pid) {
                                    int status = 0;
                                    const pid_t r = ::waitpid(pid, &status, WNOHANG);
                                    return r == pid || r < 0;
                                  }),
                   g_children.end());
}

// A desktop has no share sheet: the native layer copies the picture into the pictures folder.
PictureOffer offer_picture(const std::string&, const std::string&) { return PictureOffer::none; }
// The freedesktop service shows notifications without asking.
void ask_desktop_notification_permission() {}

// Dropped files are collected by an SDL event watch: the window's own event loop does not
// hand them on, and the watch sees them whichever code polls the queue.
struct DroppedFiles::Impl {
  std::mutex lock;
  std::vector<std::string> paths;
  static int watch(void* self, SDL_Event* e) {
    if (e->type == SDL_DROPFILE && e->drop.file) {
      auto* impl = static_cast<Impl*>(self);
      std::lock_guard<std::mutex> hold(impl->lock);
      impl->paths.emplace_back(e->drop.file);
    }
    return 0;
  }
};

DroppedFiles::DroppedFiles() : impl_(std::make_unique<Impl>()) { SDL_AddEventWatch(&Impl::watch, impl_.get()); }

DroppedFiles::~DroppedFiles() { SDL_DelEventWatch(&Impl::watch, impl_.get()); }

std::vector<std::string> DroppedFiles::take() {
  std::lock_guard<std::mutex> hold(impl_->lock);
  std::vector<std::string> out;
  out.swap(impl_->paths);
  return out;
}

}  // namespace dd
