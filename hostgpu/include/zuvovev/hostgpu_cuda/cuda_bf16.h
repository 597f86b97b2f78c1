// <cuda_bf16.h> for host-backend builds: __nv_bfloat16 and __nv_bfloat162 with the header's
// conversions, arithmetic, comparisons and math functions, bit for bit the GPU's
// (hostgpu_narrow_float.hpp).
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"
#include "zuvovev/hostgpu_narrow_float.hpp"

using __nv_bfloat16 = zuvovev::hostgpu::detail::narrow_float<8, 7>;
using __nv_bfloat162 = zuvovev::hostgpu::detail::narrow_float2<8, 7>;
using nv_bfloat16 = __nv_bfloat16;
using nv_bfloat162 = __nv_bfloat162;
ZUVOVEV_HOSTGPU_NARROW_FUNCTIONS(__nv_bfloat16, __nv_bfloat162, 8, 7, bfloat16)

#define CUDART_INF_BF16 __ushort_as_bfloat16((unsigned short)0x7F80U)
#define CUDART_NAN_BF16 __ushort_as_bfloat16((unsigned short)0x7FFFU)
#define CUDART_MIN_DENORM_BF16 __ushort_as_bfloat16((unsigned short)0x0001U)
#define CUDART_MAX_NORMAL_BF16 __ushort_as_bfloat16((unsigned short)0x7F7FU)
#define CUDART_NEG_ZERO_BF16 __ushort_as_bfloat16((unsigned short)0x8000U)
#define CUDART_ZERO_BF16 __ushort_as_bfloat16((unsigned short)0x0000U)
#define CUDART_ONE_BF16 __ushort_as_bfloat16((unsigned short)0x3F80U)
