#include "zuvovev/cuvect4.hpp"
