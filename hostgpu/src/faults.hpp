// Faults and hangs in kernel code (faults.cpp): what the rest of the stand-in needs of them.
#pragma once

#include "zuvovev/hostgpu_runtime.hpp"

#include <cstddef>

namespace zuvovev::hostgpu::detail {

// What ended a piece of kernel code early, for the cleanups to report and put right.
struct fault_note {
    cudaError_t error = cudaSuccess;
    bool timeout = false;
    const void* address = nullptr; // of a memory fault
    char what[160] = {};           // "an illegal address 0x... (segmentation fault)", ...
    bool told = false;             // a cleanup has printed the one-line message
};

// Depth of the stand-in's own bookkeeping on the running context (a GPU thread's fiber or the CPU
// thread's stack): a watchdog interrupt is not taken inside it, and a fault there is the
// stand-in's, not the kernel's. Fibers carry their own depth across switches.
extern thread_local int interrupt_hold;

class interrupts_held {
  public:
    interrupts_held() noexcept { ++interrupt_hold; }
    ~interrupts_held() { --interrupt_hold; }
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;
};

// The calling CPU thread made progress in its kernel: a block started, GPU threads switched.
void note_progress() noexcept;

// The kernel's name for messages: its symbol, demangled, or its address.
void kernel_name(const void* kernel, char* out, std::size_t size) noexcept;

} // namespace zuvovev::hostgpu::detail
