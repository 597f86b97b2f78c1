// Armable failure of host allocations. Linking support/alloc_hooks.cpp into a program replaces
// every global allocation function (scalar and array, throwing and non-throwing, aligned or not)
// with one that takes its storage from malloc, counts what is outstanding, and refuses a chosen
// allocation: the throwing forms raise std::bad_alloc, the non-throwing forms return null.
#pragma once

#include <cstddef>

namespace zuvovev_tests::host_alloc {

// The allocation functions a failure can be armed on.
enum form : unsigned {
    scalar = 1u,         // operator new(size_t): strings, containers, the runtime's bookkeeping
    scalar_nothrow = 2u, // operator new(size_t, nothrow_t)
    array = 4u,          // operator new[](size_t)
    array_nothrow = 8u,  // operator new[](size_t, nothrow_t)
    arrays = array | array_nothrow,
    all = scalar | scalar_nothrow | array | array_nothrow,
};

// Arms one failure: of the allocations through the forms in `forms` made by the calling thread
// from now on, the first n succeed and the one after them is refused; later ones succeed again.
// n < 0 disarms. Only the arming thread's allocations count, so the runtime's worker threads and
// other threads never meet the failure.
void fail_after(int n, unsigned forms);
// Disarms.
void disarm();
// True while an armed failure has not been reached yet.
bool armed();

// Allocations made through the replaced functions and not yet freed, all threads together, not
// counting those made by kernel code (the device heap and the stand-in's per-CPU-thread caches,
// which outlive a test by design).
std::size_t outstanding();

} // namespace zuvovev_tests::host_alloc
