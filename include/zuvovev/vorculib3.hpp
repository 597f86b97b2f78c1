/// @file
/// Shared header of every zuvovev module: the runtime of the active backend, the launch
/// defaults and the floating-point constants (constants.hpp).
#pragma once

#include "zuvovev/constants.hpp"
#include "zuvovev/runtime.hpp"
