#pragma once
// A headless host whose device can be made to lose its drawable pictures (as a window's
// renderer does when its device resets), for tests of what is kept from frame to frame.
//
//   auto host = std::make_unique<dd::test::LosingHost>(64, 64);
//   host->lose = true;  // the next frame starts without any surface

#include <memory>
#include <utility>

#include "runtime/host.h"

namespace dd::test {

class LosingHost : public Host {
 public:
  LosingHost(int w, int h) : inner(make_headless_host(w, h)) {}
  std::unique_ptr<Host> inner;
  bool lose = false;
  RenderDevice& device() override { return inner->device(); }
  int width() const override { return inner->width(); }
  int height() const override { return inner->height(); }
  void set_size(int w, int h) override { inner->set_size(w, h); }
  bool pump(Input& input, bool& resized) override { return inner->pump(input, resized); }
  void pace(int) override {}
  bool headless() const override { return true; }
  void set_text_input(bool) override {}
  bool take_targets_lost() override { return std::exchange(lose, false); }
};

}  // namespace dd::test
