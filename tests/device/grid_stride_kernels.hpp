// Host entry points of grid-stride test kernels, run both per GPU thread (zuvovev::launch) and in
// the host backend's lockstep form (zuvovev::launch_grid_stride).
#pragma once

namespace zuvovev_tests {

// Per-thread sums of a strided walk over `in` into partial[thread]; `lockstep` picks the form.
void strided_sums(const float* in, int n, float* partial, int blocks, int threads, bool lockstep);

// Writes, for every element, the global index of the thread that visited it and its step count.
// strided_sums' lockstep form for a body whose per-thread state has a constructor.
void constructed_strided_sums(const float* in, int n, float* partial, int blocks, int threads);

void visit_marks(int* marks, int n, int blocks, int threads, bool lockstep);

} // namespace zuvovev_tests
