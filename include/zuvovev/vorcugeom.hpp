/// @file
/// Module vorcugeom: the shared constants and nothing else.
#pragma once

#include "zuvovev/vorculib3.hpp"
