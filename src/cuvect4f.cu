#include "zuvovev/cuvect4f.hpp"
