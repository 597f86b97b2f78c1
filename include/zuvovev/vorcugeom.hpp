/// @file
/// Module vorcugeom: the shared constants and nothing else.
#pragma once

#include "zuvovev/constants.hpp"
