// <cooperative_groups/reduce.h> for host-backend builds: cooperative_groups::reduce and its
// operators are in the stand-in's <cooperative_groups.h>.
#pragma once
#include <cooperative_groups.h>
