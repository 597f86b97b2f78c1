#include "zuvovev/vorcu_comp128.hpp"
