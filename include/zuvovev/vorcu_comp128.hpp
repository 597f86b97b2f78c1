#pragma once

#include "zuvovev/vorculib3.hpp"
