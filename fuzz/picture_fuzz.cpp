// An uploaded picture: the PNG and JPEG decoders and the rendition. Besides crashes, it stops
// on a refusal without a reason and on a picture that keeps the decoder busy far past the CPU
// budget of a decode (the scaling after it is bounded by the largest picture).

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/storage/picture.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  dd::server::PictureError error;
  const double t0 = cpu_seconds();
  const bool made = dd::server::render_rendition(bytes, &error).has_value();
  if (!made && error.why.empty()) {
    std::fputs("a picture was refused without a reason\n", stderr);
    std::abort();
  }
  if (cpu_seconds() - t0 > dd::server::DecodeLimits{}.cpu_seconds + 5) {
    std::fputs("a picture kept the decoder busy past its budget\n", stderr);
    std::abort();
  }
  return 0;
}
