// <cuda_fp16.h> for host-backend builds: __half and __half2 with the header's conversions,
// arithmetic, comparisons and math functions, bit for bit the GPU's (hostgpu_narrow_float.hpp).
#pragma once
#include "zuvovev/hostgpu_runtime.hpp"
#include "zuvovev/hostgpu_narrow_float.hpp"

using __half = zuvovev::hostgpu::detail::narrow_float<5, 10>;
using __half2 = zuvovev::hostgpu::detail::narrow_float2<5, 10>;
using half = __half;
using half2 = __half2;
ZUVOVEV_HOSTGPU_NARROW_FUNCTIONS(__half, __half2, 5, 10, half)

#define CUDART_INF_FP16 __ushort_as_half((unsigned short)0x7C00U)
#define CUDART_NAN_FP16 __ushort_as_half((unsigned short)0x7FFFU)
#define CUDART_MIN_DENORM_FP16 __ushort_as_half((unsigned short)0x0001U)
#define CUDART_MAX_NORMAL_FP16 __ushort_as_half((unsigned short)0x7BFFU)
#define CUDART_NEG_ZERO_FP16 __ushort_as_half((unsigned short)0x8000U)
#define CUDART_ZERO_FP16 __ushort_as_half((unsigned short)0x0000U)
#define CUDART_ONE_FP16 __ushort_as_half((unsigned short)0x3C00U)
