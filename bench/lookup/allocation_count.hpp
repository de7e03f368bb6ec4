// Counts the program's heap allocations: allocation_count.cpp replaces the
// global operator new.
#ifndef BENCH_LOOKUP_ALLOCATION_COUNT_HPP
#define BENCH_LOOKUP_ALLOCATION_COUNT_HPP

#include <cstddef>

// Allocations through any operator new since the program started.
[[nodiscard]] std::size_t allocation_count() noexcept;

#endif  // BENCH_LOOKUP_ALLOCATION_COUNT_HPP
