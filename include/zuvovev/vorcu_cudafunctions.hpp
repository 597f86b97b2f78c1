/// @file
/// Reporting of GPU runtime errors without stopping.
#pragma once

#include "zuvovev/vorculib3.hpp"

namespace zuvovev {

/// Reports the pending runtime error, if any: fetches and clears the calling host thread's last
/// runtime error. With none pending it prints nothing and returns 0; otherwise it prints msg, a
/// space, a colon and the runtime's text for the error (cudaGetErrorString), then a newline, to
/// standard output and returns 1. A null msg prints as an empty text.
int cuda_errortrap(const char* msg);

} // namespace zuvovev
