#include "bench/cpu/alloc_counter.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <new>

// This file replaces operator new and delete with malloc and free; where GCC inlines both into one
// function (at -O1) it takes the pair for a new released by free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

std::size_t dd::bench::allocations() { return g_allocations.load(std::memory_order_relaxed); }

void dd::bench::require_counting() {
  const std::size_t before = allocations();
  auto probe = std::make_unique<volatile int>(1);
  if (allocations() == before) {
    std::fputs("allocation counter is not in use: operator new was not replaced\n", stderr);
    std::abort();
  }
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken here for exhausted memory, so a zero-byte
  // request asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
