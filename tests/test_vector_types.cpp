// CUDA's vector types as the host backend provides them: the sizes and alignments the CUDA
// toolkit gives them (so structures holding them have one layout on both backends), the order
// of the components, and the make_* builders.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "zuvovev/zuvovev.hpp"

namespace {

// One row of the table: what the compiler measured for a type beside what is expected of it. The
// comparison happens at run time with EXPECT_EQ, so a wrong row fails under its own name and the
// remaining rows are still checked.
struct layout {
    std::string name;
    std::size_t size, align;
    std::size_t expected_size, expected_align;
};

// The braces fill layout by position, so the order here must follow the order of its fields. #T
// turns the type's spelling into the name shown on failure.
#define ZV_LAYOUT(T, size, align)                                                                  \
    layout { #T, sizeof(T), alignof(T), size, align }

// Three-component types are aligned to their element, not to their size: float3 takes 12 bytes at
// alignment 4, so an array of them steps by 12, not 16. Four 8-byte components take 32 bytes but
// align to 16, unless the _32a form raises that to 32. The long rows hold where long has 8 bytes.
TEST(VectorTypes, SizesAndAlignmentsAreCudas) {
    const layout table[] = {
        ZV_LAYOUT(char1, 1, 1),
        ZV_LAYOUT(char2, 2, 2),
        ZV_LAYOUT(char3, 3, 1),
        ZV_LAYOUT(char4, 4, 4),
        ZV_LAYOUT(uchar1, 1, 1),
        ZV_LAYOUT(uchar2, 2, 2),
        ZV_LAYOUT(uchar3, 3, 1),
        ZV_LAYOUT(uchar4, 4, 4),
        ZV_LAYOUT(short1, 2, 2),
        ZV_LAYOUT(short2, 4, 4),
        ZV_LAYOUT(short3, 6, 2),
        ZV_LAYOUT(short4, 8, 8),
        ZV_LAYOUT(ushort1, 2, 2),
        ZV_LAYOUT(ushort2, 4, 4),
        ZV_LAYOUT(ushort3, 6, 2),
        ZV_LAYOUT(ushort4, 8, 8),
        ZV_LAYOUT(int1, 4, 4),
        ZV_LAYOUT(int2, 8, 8),
        ZV_LAYOUT(int3, 12, 4),
        ZV_LAYOUT(int4, 16, 16),
        ZV_LAYOUT(uint1, 4, 4),
        ZV_LAYOUT(uint2, 8, 8),
        ZV_LAYOUT(uint3, 12, 4),
        ZV_LAYOUT(uint4, 16, 16),
        ZV_LAYOUT(long1, 8, 8),
        ZV_LAYOUT(long2, 16, 16),
        ZV_LAYOUT(long3, 24, 8),
        ZV_LAYOUT(long4, 32, 16),
        ZV_LAYOUT(ulong1, 8, 8),
        ZV_LAYOUT(ulong2, 16, 16),
        ZV_LAYOUT(ulong3, 24, 8),
        ZV_LAYOUT(ulong4, 32, 16),
        ZV_LAYOUT(longlong1, 8, 8),
        ZV_LAYOUT(longlong2, 16, 16),
        ZV_LAYOUT(longlong3, 24, 8),
        ZV_LAYOUT(longlong4, 32, 16),
        ZV_LAYOUT(ulonglong1, 8, 8),
        ZV_LAYOUT(ulonglong2, 16, 16),
        ZV_LAYOUT(ulonglong3, 24, 8),
        ZV_LAYOUT(ulonglong4, 32, 16),
        ZV_LAYOUT(float1, 4, 4),
        ZV_LAYOUT(float2, 8, 8),
        ZV_LAYOUT(float3, 12, 4),
        ZV_LAYOUT(float4, 16, 16),
        ZV_LAYOUT(double1, 8, 8),
        ZV_LAYOUT(double2, 16, 16),
        ZV_LAYOUT(double3, 24, 8),
        ZV_LAYOUT(double4, 32, 16),
        ZV_LAYOUT(double4_16a, 32, 16),
        ZV_LAYOUT(double4_32a, 32, 32),
        ZV_LAYOUT(long4_16a, 32, 16),
        ZV_LAYOUT(long4_32a, 32, 32),
        ZV_LAYOUT(ulong4_16a, 32, 16),
        ZV_LAYOUT(ulong4_32a, 32, 32),
        ZV_LAYOUT(longlong4_16a, 32, 16),
        ZV_LAYOUT(longlong4_32a, 32, 32),
        ZV_LAYOUT(ulonglong4_16a, 32, 16),
        ZV_LAYOUT(ulonglong4_32a, 32, 32),
        ZV_LAYOUT(dim3, 12, 4),
    };
    for (const layout& l : table) {
        EXPECT_EQ(l.size, l.expected_size) << l.name;
        EXPECT_EQ(l.align, l.expected_align) << l.name;
    }
}

// The element types, as in CUDA (char is signed char there).

static_assert(std::is_same<decltype(char1::x), signed char>::value, "char is signed");
static_assert(std::is_same<decltype(uchar4::w), unsigned char>::value, "");
// long and long long have equal sizes and alignments in the table above, so it cannot tell long2
// from longlong2; the declared member type can.
static_assert(std::is_same<decltype(long2::y), long>::value, "");
static_assert(std::is_same<decltype(ulonglong3::z), unsigned long long>::value, "");
static_assert(std::is_same<decltype(double4_32a::w), double>::value, "");
// Trivial copying is what permits moving a value with memcpy, and standard layout is what makes
// the offsetof checks below well defined.
static_assert(std::is_trivially_copyable<float4>::value && std::is_standard_layout<float4>::value,
              "vector types travel as raw bytes");

// The components lie in the order x, y, z, w, one element apart.
TEST(VectorTypes, ComponentsLieInOrder) {
    EXPECT_EQ(offsetof(float4, x), 0u);
    EXPECT_EQ(offsetof(float4, y), 4u);
    EXPECT_EQ(offsetof(float4, z), 8u);
    EXPECT_EQ(offsetof(float4, w), 12u);
    // The offset is the component's index times the element size: 2 * 8 = 16 here and 2 * 2 = 4
    // for short3. The last check, 3 * 8 = 24, shows that the wider alignment of double4_32a puts
    // no padding between components.
    EXPECT_EQ(offsetof(double3, z), 16u);
    EXPECT_EQ(offsetof(short3, z), 4u);
    EXPECT_EQ(offsetof(double4_32a, w), 24u);
}

TEST(VectorTypes, MakeFunctionsFillEveryComponent) {
    constexpr float4 f = make_float4(1.5f, -2.0f, 3.25f, 4.0f);
    static_assert(f.x == 1.5f && f.w == 4.0f, "make_float4 is constexpr");
    EXPECT_EQ(f.y, -2.0f);
    EXPECT_EQ(f.z, 3.25f);
    // 0.1 has no exact binary form, so exact equality also shows that the values never pass
    // through float on the way in.
    const double3 d = make_double3(0.1, 0.2, 0.3);
    EXPECT_EQ(d.x, 0.1);
    EXPECT_EQ(d.y, 0.2);
    EXPECT_EQ(d.z, 0.3);
    // These are the two ends of signed char. Stored as unsigned char, -128 would read back as 128.
    const char2 c = make_char2(-128, 127);
    EXPECT_EQ(c.x, -128);
    EXPECT_EQ(c.y, 127);
    const ulonglong2 u = make_ulonglong2(~0ull, 7ull);
    EXPECT_EQ(u.x, ~0ull);
    EXPECT_EQ(u.y, 7ull);
    const uint3 t = make_uint3(1u, 2u, 3u);
    const dim3 shape(t);
    EXPECT_EQ(shape.x, 1u);
    EXPECT_EQ(shape.z, 3u);
    const double4_32a q = make_double4_32a(1, 2, 3, 4);
    EXPECT_EQ(q.w, 4.0);
    const long4_16a l = make_long4_16a(-1, -2, -3, -4);
    EXPECT_EQ(l.z, -3);
    const int1 i = make_int1(-9);
    EXPECT_EQ(i.x, -9);
    // 65535 is the largest unsigned short; a signed component would read back as -1.
    const ushort4 s = make_ushort4(1, 2, 65535, 4);
    EXPECT_EQ(s.z, 65535);
}

} // namespace
