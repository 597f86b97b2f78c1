#include "zuvovev/vorcuarray.hpp"
