#include "zuvovev/cuvect3.hpp"
