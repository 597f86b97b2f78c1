#include "zuvovev/cuvect2.hpp"
