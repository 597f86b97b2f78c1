#include "zuvovev/cuvect2f.hpp"
