#include "zuvovev/vorcu_comp64.hpp"
