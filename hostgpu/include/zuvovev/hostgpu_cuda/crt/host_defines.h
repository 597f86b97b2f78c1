// crt/host_defines.h for host-backend builds: the qualifiers and __align__ come with the
// stand-in's runtime header.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"
