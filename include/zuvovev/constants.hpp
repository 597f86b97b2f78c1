/// @file
/// The launch defaults and the floating-point constants, for host and device, on the qualifiers
/// alone (no runtime): what the value types and scalar helpers share.
///
/// The constants have internal linkage and live in constant memory on the device: every
/// translation unit carries its own host copy and its own device copy, so device code reads
/// them without a cross-module reference.
#pragma once

#include "zuvovev/qualifiers.hpp"

/// The zuvovev library: vectors and matrices, scalar helpers, seeded random streams, device
/// arrays and buffers, and the kernel launcher. Complex numbers are in zuvovev::cmp, the control
/// of the host backend's stand-in runtime in zuvovev::hostgpu.
namespace zuvovev {

/// Default number of blocks of a kernel launch (256).
static __constant__ const int vorcu_defnblocks = 256;
/// Default number of threads per block (512).
static __constant__ const int vorcu_defnthreads = 512;
/// Default number of host threads, 8 (read by nothing in the library).
static __constant__ const int vorcu_defcputhreads = 8;

/// Quiet NaN, bits 0x7FF8000000000000.
static __constant__ const double nan = __builtin_nan("");
/// Quiet NaN, bits 0x7FC00000.
static __constant__ const float fnan = __builtin_nanf("");
/// Positive infinity, bits 0x7FF0000000000000.
static __constant__ const double inf = __builtin_inf();
/// Positive infinity, bits 0x7F800000.
static __constant__ const float finf = __builtin_inff();
/// Pi, bits 0x400921FB54442D19: one unit in the last place above the double nearest pi. Every
/// computation with pi in the library uses this value, so it is written as this literal.
static __constant__ const double pi = 3.1415926535897936;
/// The float nearest pi, bits 0x40490FDB.
static __constant__ const float pif = 3.14159274f;

} // namespace zuvovev
