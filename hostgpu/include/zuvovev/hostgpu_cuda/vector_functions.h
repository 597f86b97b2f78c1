// vector_functions.h for host-backend builds: the make_* functions of CUDA's vector types, which
// the stand-in's runtime header defines with the types.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"
