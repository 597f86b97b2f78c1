// device_launch_parameters.h for host-backend builds: zuvovev's CPU stand-in of the CUDA runtime. This folder comes
// before the system include directories on the include path of every target that links
// zuvovev::hostgpu, so CUDA code that includes the toolkit's header gets the stand-in instead,
// even where a CUDA toolkit is installed.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"
