// Module vorcugeom: carries the shared constants (a host and a device copy) and nothing else.
#include "zuvovev/vorcugeom.hpp"
