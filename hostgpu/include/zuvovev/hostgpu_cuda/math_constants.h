// math_constants.h for host-backend builds: CUDA's named constants (CUDART_*), each the
// correctly rounded value of the constant it names, as the toolkit's decimal literals give them.
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"

// Special values, with the bit patterns of CUDA's header.
#define CUDART_INF_F __int_as_float(0x7f800000U)
// All exponent bits set with a nonzero fraction, so it compares unequal even to itself; == cannot
// detect it.
#define CUDART_NAN_F __int_as_float(0x7fffffffU)
#define CUDART_MIN_DENORM_F __int_as_float(0x00000001U)
#define CUDART_MAX_NORMAL_F __int_as_float(0x7f7fffffU)
// Only the sign bit is set: this equals 0.0F in comparisons, yet dividing 1 by it gives minus
// infinity.
#define CUDART_NEG_ZERO_F __int_as_float(0x80000000U)
#define CUDART_ZERO_F 0.0F
#define CUDART_ONE_F 1.0F
#define CUDART_INF __longlong_as_double(0x7ff0000000000000ULL)
#define CUDART_NAN __longlong_as_double(0xfff8000000000000ULL)
#define CUDART_NEG_ZERO __longlong_as_double(0x8000000000000000ULL)
#define CUDART_MIN_DENORM __longlong_as_double(0x0000000000000001ULL)
#define CUDART_ZERO 0.0
#define CUDART_ONE 1.0
#define CUDART_TWO_TO_23_F 8388608.0F
// Float spacing becomes 2 from here: 16777217 has no float and rounds to 16777216.
#define CUDART_TWO_TO_24_F 16777216.0F
// One past the largest 32-bit int; exact in float, where 2147483647 itself is not.
#define CUDART_TWO_TO_31_F 2147483648.0F
#define CUDART_TWO_TO_32_F 4294967296.0F
#define CUDART_TWO_TO_52 4503599627370496.0
#define CUDART_TWO_TO_53 9007199254740992.0
#define CUDART_TWO_TO_63 9223372036854775808.0
#define CUDART_TWO_TO_64 18446744073709551616.0

// Mathematical constants (the _F forms in float).
#define CUDART_PI_F 0x1.921fb60000000p+1F
// Thirteen hex digits fill a double's 52 fraction bits, and p+1 doubles the significand: 1.5708 *
// 2 = 3.14159.
#define CUDART_PI 0x1.921fb54442d18p+1
#define CUDART_2PI_F 0x1.921fb60000000p+2F
#define CUDART_2PI 0x1.921fb54442d18p+2
#define CUDART_PIO2_F 0x1.921fb60000000p+0F
#define CUDART_PIO2 0x1.921fb54442d18p+0
#define CUDART_PIO4_F 0x1.921fb60000000p-1F
#define CUDART_PIO4 0x1.921fb54442d18p-1
#define CUDART_3PIO4_F 0x1.2d97c80000000p+1F
#define CUDART_3PIO4 0x1.2d97c7f3321d2p+1
#define CUDART_2_OVER_PI_F 0x1.45f3060000000p-1F
#define CUDART_2_OVER_PI 0x1.45f306dc9c883p-1
#define CUDART_SQRT_TWO_F 0x1.6a09e60000000p+0F
#define CUDART_SQRT_TWO 0x1.6a09e667f3bcdp+0
#define CUDART_SQRT_HALF_F 0x1.6a09e60000000p-1F
#define CUDART_SQRT_HALF 0x1.6a09e667f3bcdp-1
// A float keeps 23 fraction bits, so the sixth hex digit is even: 0x1.c5bf891b... lies past the
// midpoint of ...88 and ...8a and rounds up.
#define CUDART_SQRT_PI_F 0x1.c5bf8a0000000p+0F
#define CUDART_SQRT_PI 0x1.c5bf891b4ef6bp+0
#define CUDART_SQRT_2PI_F 0x1.40d9320000000p+1F
#define CUDART_SQRT_2PI 0x1.40d931ff62706p+1
#define CUDART_SQRT_2OPI_F 0x1.9884540000000p-1F
#define CUDART_SQRT_2OPI 0x1.9884533d43651p-1
#define CUDART_SQRT_PIO2_F 0x1.40d9320000000p+0F
#define CUDART_SQRT_PIO2 0x1.40d931ff62706p+0
// Rounds up to slightly above 1/3, while the double below rounds down to slightly under it.
#define CUDART_THIRD_F 0x1.5555560000000p-2F
#define CUDART_THIRD 0x1.5555555555555p-2
#define CUDART_TWOTHIRD_F 0x1.5555560000000p-1F
#define CUDART_TWOTHIRD 0x1.5555555555555p-1
#define CUDART_L2E_F 0x1.7154760000000p+0F
#define CUDART_L2E 0x1.71547652b82fep+0
#define CUDART_L2T_F 0x1.a934f00000000p+1F
#define CUDART_L2T 0x1.a934f0979a371p+1
// About 0.30103, the reciprocal of CUDART_L2T (about 3.32193).
#define CUDART_LG2_F 0x1.3441360000000p-2F
#define CUDART_LG2 0x1.34413509f79ffp-2
#define CUDART_LGE_F 0x1.bcb7b20000000p-2F
#define CUDART_LGE 0x1.bcb7b1526e50ep-2
#define CUDART_LN2_F 0x1.62e4300000000p-1F
#define CUDART_LN2 0x1.62e42fefa39efp-1
// About 2.302585; its reciprocal is CUDART_LGE, about 0.434294.
#define CUDART_LNT_F 0x1.26bb1c0000000p+1F
#define CUDART_LNT 0x1.26bb1bbb55516p+1
#define CUDART_LNPI_F 0x1.250d040000000p+0F
#define CUDART_LNPI 0x1.250d048e7a1bdp+0
