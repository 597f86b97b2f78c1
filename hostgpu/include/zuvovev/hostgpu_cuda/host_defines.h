// host_defines.h for host-backend builds: zuvovev's CPU stand-in of the CUDA runtime, which defines
// the qualifiers the toolkit's header does (it comes first on the include path, so the toolkit's
// cannot clash).
#pragma once
#include "zuvovev/hostgpu_qualifiers.hpp"
