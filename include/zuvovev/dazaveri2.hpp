/// @file
/// Module dazaveri2: the shared constants and nothing else (the executable's entry point is main).
#pragma once

#include "zuvovev/vorculib3.hpp"
