/// @file
/// CUDA's built-in vector types for the host backend: `char1` to `char4`, `uchar1` to `uchar4`,
/// `short1` to `ushort4`, `int1` to `uint4`, `long1` to `ulong4`, `longlong1` to `ulonglong4`,
/// `float1` to `float4` and `double1` to `double4`, with the 16- and 32-byte aligned variants of
/// the 32-byte four-component types (`double4_16a`, `double4_32a`, `long4_16a`, ...), and every
/// `make_*` function that builds them.
///
/// Each type is an aggregate of the components x, y (, z, w) with the size and alignment the
/// CUDA toolkit gives it, so that structures and arrays of them have one layout on both backends
/// and data written by either can be read by the other. The alignment is the size for one, two
/// and four components up to 16 bytes; three-component types keep the alignment of their
/// element; the 32-byte four-component types are 16-byte aligned unless they carry `_32a`.
#pragma once

/// @cond ZUVOVEV_VECTOR_TYPES
#define ZUVOVEV_VECTOR_TYPE1(name, T, align)                                                       \
    struct alignas(align) name {                                                                   \
        T x;                                                                                       \
    };                                                                                             \
    inline constexpr name make_##name(T x) { return name{x}; }
#define ZUVOVEV_VECTOR_TYPE2(name, T, align)                                                       \
    struct alignas(align) name {                                                                   \
        T x, y;                                                                                    \
    };                                                                                             \
    inline constexpr name make_##name(T x, T y) { return name{x, y}; }
#define ZUVOVEV_VECTOR_TYPE3(name, T, align)                                                       \
    struct alignas(align) name {                                                                   \
        T x, y, z;                                                                                 \
    };                                                                                             \
    inline constexpr name make_##name(T x, T y, T z) { return name{x, y, z}; }
#define ZUVOVEV_VECTOR_TYPE4_STRUCT(name, T, align)                                                \
    struct alignas(align) name {                                                                   \
        T x, y, z, w;                                                                              \
    };
#define ZUVOVEV_VECTOR_TYPE4(name, T, align)                                                       \
    ZUVOVEV_VECTOR_TYPE4_STRUCT(name, T, align)                                                    \
    inline constexpr name make_##name(T x, T y, T z, T w) { return name{x, y, z, w}; }

// One family: the element type, and the alignments of the two- and four-component types (one-
// and three-component types are aligned as their element).
#define ZUVOVEV_VECTOR_FAMILY(prefix, T, align2, align4)                                           \
    ZUVOVEV_VECTOR_TYPE1(prefix##1, T, alignof(T))                                                 \
    ZUVOVEV_VECTOR_TYPE2(prefix##2, T, align2)                                                     \
    ZUVOVEV_VECTOR_TYPE3(prefix##3, T, alignof(T))                                                 \
    ZUVOVEV_VECTOR_TYPE4(prefix##4, T, align4)

ZUVOVEV_VECTOR_FAMILY(char, signed char, 2, 4)
ZUVOVEV_VECTOR_FAMILY(uchar, unsigned char, 2, 4)
ZUVOVEV_VECTOR_FAMILY(short, short, 4, 8)
ZUVOVEV_VECTOR_FAMILY(ushort, unsigned short, 4, 8)
ZUVOVEV_VECTOR_FAMILY(int, int, 8, 16)
ZUVOVEV_VECTOR_FAMILY(uint, unsigned int, 8, 16)
ZUVOVEV_VECTOR_FAMILY(long, long, 16, 16)
ZUVOVEV_VECTOR_FAMILY(ulong, unsigned long, 16, 16)
ZUVOVEV_VECTOR_FAMILY(longlong, long long, 16, 16)
ZUVOVEV_VECTOR_FAMILY(ulonglong, unsigned long long, 16, 16)
ZUVOVEV_VECTOR_FAMILY(float, float, 8, 16)
ZUVOVEV_VECTOR_FAMILY(double, double, 16, 16)

// The four-component 64-bit types with an explicit alignment; make_* exists for those CUDA
// builds (not for the long long ones).
ZUVOVEV_VECTOR_TYPE4(double4_16a, double, 16)
ZUVOVEV_VECTOR_TYPE4(double4_32a, double, 32)
ZUVOVEV_VECTOR_TYPE4(long4_16a, long, 16)
ZUVOVEV_VECTOR_TYPE4(long4_32a, long, 32)
ZUVOVEV_VECTOR_TYPE4(ulong4_16a, unsigned long, 16)
ZUVOVEV_VECTOR_TYPE4(ulong4_32a, unsigned long, 32)
ZUVOVEV_VECTOR_TYPE4_STRUCT(longlong4_16a, long long, 16)
ZUVOVEV_VECTOR_TYPE4_STRUCT(longlong4_32a, long long, 32)
ZUVOVEV_VECTOR_TYPE4_STRUCT(ulonglong4_16a, unsigned long long, 16)
ZUVOVEV_VECTOR_TYPE4_STRUCT(ulonglong4_32a, unsigned long long, 32)

#undef ZUVOVEV_VECTOR_FAMILY
#undef ZUVOVEV_VECTOR_TYPE4
#undef ZUVOVEV_VECTOR_TYPE4_STRUCT
#undef ZUVOVEV_VECTOR_TYPE3
#undef ZUVOVEV_VECTOR_TYPE2
#undef ZUVOVEV_VECTOR_TYPE1
/// @endcond
