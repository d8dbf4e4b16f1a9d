// Counts heap allocations of the whole process: a benchmark binary that links
// alloc_counter.cpp has the global operator new replaced by a counting one.
#pragma once

#include <cstddef>

namespace dd::bench {
/// Allocations made through operator new since the program started.
std::size_t allocations();
/// Aborts with a message unless an allocation is seen by the counter (so a zero means zero).
void require_counting();
}  // namespace dd::bench
