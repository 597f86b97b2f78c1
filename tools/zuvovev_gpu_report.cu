// zuvovev_gpu_report: how this GPU's results compare with the host's. Every value-type function,
// the generators, the hash noise and the buffer operations run over one fixed input set, once in
// a kernel and once on the CPU, and each row gives the largest difference in units in the last
// place of the result's type and how many results differ. On the host backend both sides are the
// same CPU code, so every row is 0; on a GPU the rows show where nvcc's FMA contraction
// (--fmad=true, the default) and CUDA's libm round differently.
//
//   zuvovev_gpu_report            the table; exit status 1 when a kernel could not run
#include <zuvovev/zuvovev.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace zv = zuvovev;
namespace cmp = zuvovev::cmp;

namespace {

constexpr int samples = 512;
constexpr int inputs = 24;

// One input: doubles in [-4, 4] (a few hand-picked edge values in the first samples) and seeds.
struct sample {
    double d[inputs];
    int seed32;
    long seed64;
};

std::vector<sample> make_samples() {
    std::vector<sample> v(samples);
    unsigned long long x = 0x9E3779B97F4A7C15ULL;
    for (int s = 0; s < samples; ++s) {
        for (int k = 0; k < inputs; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v[s].d[k] = static_cast<double>(x >> 11) * 0x1p-53 * 8.0 - 4.0;
        }
        v[s].seed32 = static_cast<int>(x % 536870912ULL);
        v[s].seed64 = static_cast<long>(x % 4294967295ULL);
    }
    const double edges[] = {0.0, -0.0, 1.0, -1.0, 1e-30, 1e30, 0.5, 3.0};
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < inputs; k += 3)
            v[s].d[k] = edges[(s + k) % 8];
    return v;
}

// Results travel as doubles (a float converts exactly); kind says how to compare them.
enum class kind { f32, f64, integer };

template <typename V>
__host__ __device__ constexpr int dim() {
    if constexpr (std::is_same_v<V, zv::cuvect2> || std::is_same_v<V, zv::cuvect2f>)
        return 2;
    else if constexpr (std::is_same_v<V, zv::cuvect3> || std::is_same_v<V, zv::cuvect3f>)
        return 3;
    else
        return 4;
}

template <typename V>
__host__ __device__ V make_vec(const sample& s, int at) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(V().x)>>;
    if constexpr (dim<V>() == 2)
        return V(T(s.d[at]), T(s.d[at + 1]));
    else if constexpr (dim<V>() == 3)
        return V(T(s.d[at]), T(s.d[at + 1]), T(s.d[at + 2]));
    else
        return V(T(s.d[at]), T(s.d[at + 1]), T(s.d[at + 2]), T(s.d[at + 3]));
}

template <typename V>
__host__ __device__ void put_vec(const V& v, double* out) {
    out[0] = v.x;
    out[1] = v.y;
    if constexpr (dim<V>() >= 3) out[2] = v.z;
    if constexpr (dim<V>() == 4) out[3] = v.w;
}

template <typename M, int N>
__host__ __device__ M make_mat(const sample& s, int at) {
    M m;
    for (int k = 0; k < N * N; ++k)
        m[k] = static_cast<std::remove_cv_t<std::remove_reference_t<decltype(m[0])>>>(
            s.d[(at + k) % inputs]);
    return m;
}

template <typename M, int N>
__host__ __device__ void put_mat(const M& m, double* out) {
    for (int k = 0; k < N * N; ++k)
        out[k] = m[k];
}

// ---- the rows: each a function of one sample into `outputs` results ----------------------

#define ZV_ROW(NAME, KIND, OUTPUTS, ...)                                                           \
    struct row_##NAME {                                                                            \
        static constexpr const char* name = #NAME;                                                 \
        static constexpr kind type = KIND;                                                         \
        static constexpr int outputs = OUTPUTS;                                                    \
        __host__ __device__ void operator()(const sample& s, double* out) const { __VA_ARGS__ }    \
    };

// Vector rows of one family V with scalar kind K.
#define ZV_VEC_ROWS(P, V, K)                                                                       \
    ZV_ROW(P##_dot, K, 1, out[0] = P##_dot(make_vec<zv::V>(s, 0), make_vec<zv::V>(s, 4));)         \
    ZV_ROW(P##_norm, K, 1, out[0] = P##_norm(make_vec<zv::V>(s, 8));)                              \
    ZV_ROW(P##_normalize, K, dim<zv::V>(), put_vec(P##_normalize(make_vec<zv::V>(s, 12)), out);)   \
    ZV_ROW(P##_proj, K, dim<zv::V>(),                                                              \
           put_vec(P##_proj(make_vec<zv::V>(s, 0), make_vec<zv::V>(s, 16)), out);)                 \
    ZV_ROW(                                                                                        \
        P##_arithmetic, K, dim<zv::V>(),                                                           \
        put_vec((make_vec<zv::V>(s, 0) + make_vec<zv::V>(s, 4)) * decltype(zv::V().x)(s.d[20]) -   \
                    make_vec<zv::V>(s, 8) / decltype(zv::V().x)(s.d[21]),                          \
                out);)

using namespace zuvovev;
ZV_VEC_ROWS(cuvect2, cuvect2, kind::f64)
ZV_VEC_ROWS(cuvect2f, cuvect2f, kind::f32)
ZV_VEC_ROWS(cuvect3, cuvect3, kind::f64)
ZV_VEC_ROWS(cuvect3f, cuvect3f, kind::f32)
ZV_VEC_ROWS(cuvect4, cuvect4, kind::f64)
ZV_VEC_ROWS(cuvect4f, cuvect4f, kind::f32)
ZV_ROW(cuvect2_cross, kind::f64, 1,
       out[0] = cuvect2_cross(make_vec<cuvect2>(s, 0), make_vec<cuvect2>(s, 2));)
ZV_ROW(cuvect2f_cross, kind::f32, 1,
       out[0] = cuvect2f_cross(make_vec<cuvect2f>(s, 0), make_vec<cuvect2f>(s, 2));)
ZV_ROW(cuvect3_cross, kind::f64, 3,
       put_vec(cuvect3_cross(make_vec<cuvect3>(s, 0), make_vec<cuvect3>(s, 3)), out);)
ZV_ROW(cuvect3f_cross, kind::f32, 3,
       put_vec(cuvect3f_cross(make_vec<cuvect3f>(s, 0), make_vec<cuvect3f>(s, 3)), out);)
ZV_ROW(cuvect3_norm_precise, kind::f64, 1, out[0] = cuvect3_norm_precise(make_vec<cuvect3>(s, 5));)

// Matrix rows of one family M (N x N) with scalar kind K.
#define ZV_MAT_ROWS(NAME, M, N, K)                                                                 \
    ZV_ROW(NAME##_det, K, 1, out[0] = det(make_mat<M, N>(s, 0));)                                  \
    ZV_ROW(NAME##_inverse, K, N* N, put_mat<M, N>(inverse(make_mat<M, N>(s, 1)), out);)            \
    ZV_ROW(NAME##_transpose, K, N* N, put_mat<M, N>(transpose(make_mat<M, N>(s, 2)), out);)        \
    ZV_ROW(NAME##_product, K, N* N,                                                                \
           put_mat<M, N>(make_mat<M, N>(s, 3) * make_mat<M, N>(s, 7), out);)

ZV_MAT_ROWS(cumat2, cumat2, 2, kind::f64)
ZV_MAT_ROWS(cumat2f, cumat2f, 2, kind::f32)
ZV_MAT_ROWS(cumat3, cumat3, 3, kind::f64)
ZV_MAT_ROWS(cumat3f, cumat3f, 3, kind::f32)
ZV_MAT_ROWS(cumat4, cumat4, 4, kind::f64)
ZV_MAT_ROWS(cumat4f, cumat4f, 4, kind::f32)
ZV_ROW(rotmat_from_axisangle, kind::f64, 9,
       put_mat<cumat3, 3>(rotmat_from_axisangle(make_vec<cuvect3>(s, 0), s.d[3]), out);)
ZV_ROW(rotmat_from_axisangle_precise, kind::f64, 9,
       put_mat<cumat3, 3>(rotmat_from_axisangle_precise(make_vec<cuvect3>(s, 0), s.d[3]), out);)
ZV_ROW(cumat2f_rot_from_angle, kind::f32, 4,
       put_mat<cumat2f, 2>(cumat2f_rot_from_angle(static_cast<float>(s.d[4])), out);)

// Complex rows of one precision C with scalar kind K.
#define ZV_CMP_ROWS(NAME, C, K)                                                                    \
    ZV_ROW(NAME##_mul_div, K, 4, {                                                                 \
        using T = decltype(C().real);                                                              \
        const C a(T(s.d[0]), T(s.d[1])), b(T(s.d[2]), T(s.d[3]));                                  \
        const C p = a * b, q = a / b;                                                              \
        out[0] = p.real;                                                                           \
        out[1] = p.imag;                                                                           \
        out[2] = q.real;                                                                           \
        out[3] = q.imag;                                                                           \
    })                                                                                             \
    ZV_ROW(NAME##_functions, K, 14, {                                                              \
        using T = decltype(C().real);                                                              \
        const C z(T(s.d[4]), T(s.d[5])), w(T(s.d[6] * 0.25), T(s.d[7] * 0.25));                    \
        const C r[6] = {cmp::exp(z), cmp::log(z),  cmp::sin(z),                                    \
                        cmp::cos(z), cmp::sqrt(z), cmp::pow(z, w)};                                \
        for (int k = 0; k < 6; ++k) {                                                              \
            out[2 * k] = r[k].real;                                                                \
            out[2 * k + 1] = r[k].imag;                                                            \
        }                                                                                          \
        out[12] = cmp::abs(z);                                                                     \
        out[13] = cmp::arg(z);                                                                     \
    })

ZV_CMP_ROWS(cucomp128, cmp::cucomp128, kind::f64)
ZV_CMP_ROWS(cucomp64, cmp::cucomp64, kind::f32)

// Scalars, generators and hash noise.
ZV_ROW(scalar_helpers, kind::f64, 4, {
    out[0] = dabs(s.d[0]);
    out[1] = mod(s.d[2], s.d[3]);
    out[2] = zv::min(s.d[6], s.d[7]);
    out[3] = zv::max(s.d[8], s.d[9]);
})
ZV_ROW(scalar_helpers_float, kind::f32, 4, {
    out[0] = zv::fabs(static_cast<float>(s.d[1]));
    out[1] = mod(static_cast<float>(s.d[4]), static_cast<float>(s.d[5]));
    out[2] = zv::min(static_cast<float>(s.d[6]), static_cast<float>(s.d[7]));
    out[3] = zv::max(static_cast<float>(s.d[8]), static_cast<float>(s.d[9]));
})
ZV_ROW(integer_helpers, kind::integer, 2, {
    const int a = static_cast<int>(s.d[0] * 1000), b = static_cast<int>(s.d[1] * 100) | 1;
    out[0] = mod(a, b);
    out[1] = truediv(a, b);
})
ZV_ROW(arg, kind::f64, 2, {
    out[0] = zv::arg(s.d[0], s.d[1]);
    out[1] = argf(static_cast<float>(s.d[2]), static_cast<float>(s.d[3]));
})
ZV_ROW(get_azel, kind::f64, 2, get_azel(s.d[0], s.d[1], s.d[2], out[0], out[1]);)
ZV_ROW(dpr32_randf, kind::f32, 8, {
    int seed = s.seed32;
    for (int k = 0; k < 8; ++k)
        out[k] = dpr32_randf(&seed);
})
ZV_ROW(dpr32_randnf, kind::f32, 8, {
    int seed = s.seed32;
    for (int k = 0; k < 8; ++k)
        out[k] = dpr32_randnf(&seed);
})
ZV_ROW(dpr64_randd, kind::f64, 8, {
    long seed = s.seed64;
    for (int k = 0; k < 8; ++k)
        out[k] = dpr64_randd(&seed);
})
ZV_ROW(dpr64_randf, kind::f32, 8, {
    long seed = s.seed64;
    for (int k = 0; k < 8; ++k)
        out[k] = dpr64_randf(&seed);
})
ZV_ROW(fhash_su, kind::f32, 3, {
    const float x = static_cast<float>(s.d[0] * 50), y = static_cast<float>(s.d[1] * 50);
    const float z = static_cast<float>(s.d[2] * 50), w = static_cast<float>(s.d[3] * 50);
    out[0] = fhash1d_su(x);
    out[1] = fhash3d_su(x, y, z);
    out[2] = fhash4d_su(x, y, z, w);
})

template <typename Row>
__global__ void row_kf(const sample* in, double* out, int n) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) Row{}(in[i], out + static_cast<long long>(i) * Row::outputs);
}

// Distance in units in the last place: the ordered integers of the two values' bit patterns.
template <typename F, typename I>
unsigned long long ulps(F a, F b) {
    if (std::isnan(a) && std::isnan(b)) return 0;
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<unsigned long long>::max();
    I ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    const long double oa = ia < 0 ? -static_cast<long double>(ia & std::numeric_limits<I>::max())
                                  : static_cast<long double>(ia);
    const long double ob = ib < 0 ? -static_cast<long double>(ib & std::numeric_limits<I>::max())
                                  : static_cast<long double>(ib);
    const long double d = oa > ob ? oa - ob : ob - oa;
    return static_cast<unsigned long long>(d);
}

unsigned long long distance(kind k, double a, double b) {
    switch (k) {
    case kind::f32:
        return ulps<float, std::int32_t>(static_cast<float>(a), static_cast<float>(b));
    case kind::f64:
        return ulps<double, std::int64_t>(a, b);
    case kind::integer:
        return a == b ? 0 : 1;
    }
    return 0;
}

struct table {
    int rows = 0;
    bool failed = false;
    void line(const char* name, unsigned long long worst, long long differing, long long total) {
        ++rows;
        if (worst == std::numeric_limits<unsigned long long>::max())
            std::printf("%-34s %12s %10lld of %lld\n", name, "NaN", differing, total);
        else
            std::printf("%-34s %12llu %10lld of %lld\n", name, worst, differing, total);
    }
};

template <typename Row>
void report(const std::vector<sample>& in, const sample* d_in, table& t) {
    const int n = static_cast<int>(in.size());
    const std::size_t count = static_cast<std::size_t>(n) * Row::outputs;
    double* d_out = nullptr;
    std::vector<double> device(count), host(count);
    if (cudaMalloc(&d_out, count * sizeof(double)) != cudaSuccess) {
        std::printf("%-34s cannot allocate: %s\n", Row::name,
                    cudaGetErrorString(cudaGetLastError()));
        t.failed = true;
        return;
    }
    cudaMemset(d_out, 0xFF, count * sizeof(double)); // NaN: a result the kernel did not write shows
    zv::launch(row_kf<Row>, (n + 127) / 128, 128, d_in, d_out, n);
    const cudaError_t e = cudaDeviceSynchronize();
    if (e != cudaSuccess || cudaMemcpy(device.data(), d_out, count * sizeof(double),
                                       cudaMemcpyDeviceToHost) != cudaSuccess) {
        std::printf("%-34s kernel failed: %s\n", Row::name, cudaGetErrorString(cudaGetLastError()));
        cudaFree(d_out);
        t.failed = true;
        return;
    }
    cudaFree(d_out);
    for (int i = 0; i < n; ++i)
        Row{}(in[i], host.data() + static_cast<std::size_t>(i) * Row::outputs);
    unsigned long long worst = 0;
    long long differing = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned long long d = distance(Row::type, device[k], host[k]);
        if (d > worst) worst = d;
        differing += d != 0;
    }
    t.line(Row::name, worst, differing, static_cast<long long>(count));
}

template <typename... Rows>
void report_all(const std::vector<sample>& in, const sample* d_in, table& t) {
    (report<Rows>(in, d_in, t), ...);
}

// The buffer operations against what the CPU computes of the same definition: a fill's elements
// from each thread's own stream, the min-max of a scan, setall's value.
void report_buffers(table& t) {
    constexpr int n = 100003, blocks = 7, threads = 61, count = blocks * threads;
    float* d = nullptr;
    if (cudaMalloc(&d, n * sizeof(float)) != cudaSuccess) {
        std::printf("buffers: cannot allocate: %s\n", cudaGetErrorString(cudaGetLastError()));
        t.failed = true;
        return;
    }
    std::vector<float> got(n), want(n);
    // Thread k's seed: t = step(t + k + 1) from the caller's seed, one after another.
    std::vector<int> seeds(count);
    int chain = 15;
    for (int k = 0; k < count; ++k) {
        chain = static_cast<int>(static_cast<unsigned>(chain) + static_cast<unsigned>(k) + 1u);
        zv::dpr32_nextseed(&chain);
        seeds[k] = chain;
    }
    auto compare = [&](const char* name, kind k) {
        if (cudaMemcpy(got.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost) != cudaSuccess) {
            std::printf("%-34s copy failed: %s\n", name, cudaGetErrorString(cudaGetLastError()));
            t.failed = true;
            return;
        }
        unsigned long long worst = 0;
        long long differing = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned long long dd = distance(k, got[i], want[i]);
            if (dd > worst) worst = dd;
            differing += dd != 0;
        }
        t.line(name, worst, differing, n);
    };
    for (const bool normal : {false, true}) {
        int seed = 15;
        if (normal)
            zv::dbuff_rand_dpr32n(d, n, &seed, blocks, threads);
        else
            zv::dbuff_rand_dpr32(d, n, &seed, blocks, threads);
        for (int k = 0; k < count; ++k) {
            int s = seeds[k];
            for (long long i = k; i < n; i += count)
                want[i] = normal ? zv::dpr32_randnf(&s) : zv::dpr32_randf(&s);
        }
        compare(normal ? "dbuff_rand_dpr32n" : "dbuff_rand_dpr32", kind::f32);
    }
    // The uniform fill is in the buffer now: its min-max against a scan.
    {
        zv::dbuff_rand_dpr32(d, n, &chain, blocks, threads);
        cudaMemcpy(want.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost);
        float lo = 0, hi = 0;
        zv::dbuff_minmax(d, n, &lo, &hi);
        float slo = want[0], shi = want[0];
        for (float v : want) {
            slo = v < slo ? v : slo;
            shi = v > shi ? v : shi;
        }
        t.line("dbuff_minmax",
               distance(kind::f32, lo, slo) > distance(kind::f32, hi, shi)
                   ? distance(kind::f32, lo, slo)
                   : distance(kind::f32, hi, shi),
               (lo != slo) + (hi != shi), 2);
    }
    zv::dbuff_setall(d, n, 0.375f, blocks, threads);
    for (float& v : want)
        v = 0.375f;
    compare("dbuff_setall", kind::f32);
    cudaFree(d);
}

} // namespace

int main() {
    int device = 0;
    cudaDeviceProp prop{};
    if (cudaGetDevice(&device) != cudaSuccess ||
        cudaGetDeviceProperties(&prop, device) != cudaSuccess) {
        std::printf("zuvovev_gpu_report: no GPU: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    std::printf("zuvovev_gpu_report: %s, compute capability %d.%d (%s backend)\n", prop.name,
                prop.major, prop.minor, ZUVOVEV_BACKEND_CUDA ? "cuda" : "host");
    std::printf("largest difference of device from host results, in units in the last place of "
                "the result's type\n\n");
    std::printf("%-34s %12s %10s\n", "function", "max ulp", "differing");

    const std::vector<sample> in = make_samples();
    sample* d_in = nullptr;
    if (cudaMalloc(&d_in, in.size() * sizeof(sample)) != cudaSuccess ||
        cudaMemcpy(d_in, in.data(), in.size() * sizeof(sample), cudaMemcpyHostToDevice) !=
            cudaSuccess) {
        std::printf("cannot copy the inputs: %s\n", cudaGetErrorString(cudaGetLastError()));
        return 1;
    }
    table t;
    report_all<row_cuvect2_dot, row_cuvect2_norm, row_cuvect2_normalize, row_cuvect2_proj,
               row_cuvect2_arithmetic, row_cuvect2_cross, row_cuvect2f_dot, row_cuvect2f_norm,
               row_cuvect2f_normalize, row_cuvect2f_proj, row_cuvect2f_arithmetic,
               row_cuvect2f_cross, row_cuvect3_dot, row_cuvect3_norm, row_cuvect3_normalize,
               row_cuvect3_proj, row_cuvect3_arithmetic, row_cuvect3_cross,
               row_cuvect3_norm_precise, row_cuvect3f_dot, row_cuvect3f_norm,
               row_cuvect3f_normalize, row_cuvect3f_proj, row_cuvect3f_arithmetic,
               row_cuvect3f_cross, row_cuvect4_dot, row_cuvect4_norm, row_cuvect4_normalize,
               row_cuvect4_proj, row_cuvect4_arithmetic, row_cuvect4f_dot, row_cuvect4f_norm,
               row_cuvect4f_normalize, row_cuvect4f_proj, row_cuvect4f_arithmetic>(in, d_in, t);
    report_all<row_cumat2_det, row_cumat2_inverse, row_cumat2_transpose, row_cumat2_product,
               row_cumat2f_det, row_cumat2f_inverse, row_cumat2f_transpose, row_cumat2f_product,
               row_cumat3_det, row_cumat3_inverse, row_cumat3_transpose, row_cumat3_product,
               row_cumat3f_det, row_cumat3f_inverse, row_cumat3f_transpose, row_cumat3f_product,
               row_cumat4_det, row_cumat4_inverse, row_cumat4_transpose, row_cumat4_product,
               row_cumat4f_det, row_cumat4f_inverse, row_cumat4f_transpose, row_cumat4f_product,
               row_rotmat_from_axisangle, row_rotmat_from_axisangle_precise,
               row_cumat2f_rot_from_angle>(in, d_in, t);
    report_all<row_cucomp128_mul_div, row_cucomp128_functions, row_cucomp64_mul_div,
               row_cucomp64_functions, row_scalar_helpers, row_scalar_helpers_float,
               row_integer_helpers, row_arg, row_get_azel, row_dpr32_randf, row_dpr32_randnf,
               row_dpr64_randd, row_dpr64_randf, row_fhash_su>(in, d_in, t);
    report_buffers(t);
    cudaFree(d_in);
    std::printf("\n%d rows%s\n", t.rows, t.failed ? "; some could not run" : "");
    return t.failed ? 1 : 0;
}
