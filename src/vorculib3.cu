// Module vorculib3: carries the shared constants (a host and a device copy) and nothing else.
#include "zuvovev/vorculib3.hpp"
