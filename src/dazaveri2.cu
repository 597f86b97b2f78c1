// Module dazaveri2: carries the shared constants (a host and a device copy) and nothing else.
#include "zuvovev/dazaveri2.hpp"
