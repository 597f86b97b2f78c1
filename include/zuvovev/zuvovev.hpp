/// @file
/// zuvovev: GPU math utilities for CUDA C++ programs. Including this header gives the whole
/// library (namespace zuvovev, complex numbers in zuvovev::cmp) and the CUDA runtime API of the
/// backend it was built for.
#pragma once

#include "zuvovev/vorculib3.hpp"
#include "zuvovev/vorcugeom.hpp"
#include "zuvovev/dazaveri2.hpp"
#include "zuvovev/vorcu_cudafunctions.hpp"
#include "zuvovev/vorcumath.hpp"
#include "zuvovev/vorcu_random.hpp"
#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcuarray_dops.hpp"
#include "zuvovev/vorcurarray.hpp"
#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"
#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"
#include "zuvovev/cuvect3.hpp"
#include "zuvovev/cuvect3f.hpp"
#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"
