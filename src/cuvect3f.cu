#include "zuvovev/cuvect3f.hpp"
