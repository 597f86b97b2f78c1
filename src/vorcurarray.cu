#include "zuvovev/vorcurarray.hpp"
