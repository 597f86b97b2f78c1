#include "zuvovev/vorcuarray_dops.hpp"
