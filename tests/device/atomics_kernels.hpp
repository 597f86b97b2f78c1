// Host entry points of the kernels that hammer one location with every atomic function from many
// GPU threads at once (built by nvcc under the cuda backend, run on the stand-in under the host
// backend, whose blocks run in parallel on the CPU's cores).
#pragma once

#include <vector>

namespace zuvovev_tests {

// Atomic operations on one location, each applied by every GPU thread with its own operand.
enum class atomic_op {
    add,
    sub,
    min,
    max,
    and_,
    or_,
    xor_,
    exch,
    inc,
    dec,
    cas_increment, // a compare-and-swap loop that adds 1
    add_block,
    add_system,
    cas_system_increment,
};

// The location after the launch and the old value each thread's operation returned.
template <typename T>
struct atomic_outcome {
    T final;
    std::vector<T> olds;
};

// Every thread i of blocks x threads applies `op` with operand operands[i] to one location that
// starts at `initial`. A launch or copy failure leaves olds empty.
template <typename T>
atomic_outcome<T> run_atomic(atomic_op op, T initial, const std::vector<T>& operands, int blocks,
                             int threads);

// Every thread increments the 16-bit half `half` (0 or 1) of a 32-bit word with a 16-bit
// compare-and-swap loop; returns both halves afterwards (the other half must be untouched).
std::vector<unsigned short> run_cas16_increment(unsigned short low, unsigned short high, int half,
                                                int blocks, int threads);

// Every thread writes its value to its own slot, fences, then raises a shared flag counter; the
// thread that raises it last checks that it sees every slot written. Returns how many last-seen
// checks failed (0 on a correct memory model).
int run_fence_publication(int blocks, int threads);

} // namespace zuvovev_tests
