// cuda_device_runtime_api.h for host-backend builds: zuvovev's CPU stand-in of the CUDA runtime defines what programs
// use of the toolkit's header (textures and surfaces are refused where they are used).
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"
