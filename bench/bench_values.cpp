// The value types on the host next to GLM, Eigen and std::complex: nanoseconds per operation over
// arrays of random operands (the counter "ops" is the number of operations in one iteration).
// Every library is compiled here, in one binary, with the same flags as the library (no
// contraction into FMA), so the figures compare code, not options.
//
// Names are op/type/library; bench/compare divides each zuvovev figure by the faster peer's.
#if ZUVOVEV_BENCH_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif
#if ZUVOVEV_BENCH_EIGEN
#include <Eigen/Dense>
#include <Eigen/Geometry>
#endif

#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"
#include "zuvovev/cuvect3.hpp"
#include "zuvovev/cuvect3f.hpp"
#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"
#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"

#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zv = zuvovev;

namespace {

// Operands per iteration: the largest set (two arrays of 4x4 doubles and the results) stays in
// a core's L2, so the figures are of arithmetic, not of memory.
constexpr std::size_t count = 512;

// One engine serves all the operand sets, so the numbers a benchmark gets depend on how many were
// drawn before it. The constant seed makes them the same in each run of the binary; adding,
// removing or reordering a call to uniform changes the operands of everything registered later.
// Being a local static, the engine exists by the time the first draw needs it.
std::mt19937_64& rng() {
    static std::mt19937_64 g(20240615);
    return g;
}

// Values fall in the half-open range [lo, hi) and are drawn as doubles even for the float types.
// Each builder narrows them afterwards, so the libraries under comparison start from identical
// numbers.
std::vector<double> uniform(std::size_t n, double lo, double hi) {
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (double& x : v)
        x = u(rng());
    return v;
}

// The two operands of a binary operation, side by side in one array element. It must stay an
// aggregate, because zip assigns it from a braced pair.
template <typename A, typename B>
struct operands {
    A a;
    B b;
};

// Runs f over a private copy of the inputs (the library's operators are non-const members).
template <typename In, typename F>
void add(const std::string& name, std::vector<In> in, F f) {
    // The closure owns copies of the inputs and of f, because the benchmark runs long after the
    // function that built the operands has returned. Capturing by reference here would leave it
    // reading destroyed locals.
    benchmark::RegisterBenchmark(name.c_str(), [in, f](benchmark::State& state) {
        // The captured vector is const inside this non-mutable lambda, so the copy is what gives f
        // elements it can take by non-const reference. It is made before the timed loop and costs
        // the figures nothing.
        std::vector<In> x = in;
        using Out = std::decay_t<decltype(f(x[0]))>;
        // Out is whatever f returns, stripped of references and const, and it must be default
        // constructible. Allocating the results here keeps the allocation out of the timing.
        std::vector<Out> out(x.size());
        for (auto _ : state) {
            for (std::size_t i = 0; i < x.size(); ++i)
                out[i] = f(x[i]);
            // Letting the pointer escape and then clobbering memory makes the compiler assume that
            // the results are read. Without the pair it could drop the stores, and with them the
            // arithmetic being measured.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<long long>(state.iterations() * x.size()));
        // The reported time is for one pass over the array, so the cost of one operation is that
        // time divided by this counter: a pass of 1024 ns over 512 operands is 2 ns each.
        state.counters["ops"] = static_cast<double>(x.size());
    })->Unit(benchmark::kNanosecond);
}

// For example, "det", "mat3d" and "glm" give "det/mat3d/glm". The same operation and type must be
// spelled alike for each library, or the figures cannot be paired.
std::string label(const char* op, const std::string& type, const char* lib) {
    return std::string(op) + "/" + type + "/" + lib;
}

// ---- operands in each library's types, built from the same random numbers ------------------

// d x d column-major values; the matrices are filled by storage position (ours), column then row
// (GLM), or element (Eigen), all column-major.
template <typename M>
M zv_matrix(const double* v, int d) {
    // The element type is deduced from what indexing returns, so one template covers the double
    // and float matrices. With d = 3, position 5 holds row 2 of column 1, since 2 + 3 * 1 = 5.
    M m;
    using T = std::remove_reference_t<decltype(m[0])>;
    for (int k = 0; k < d * d; ++k)
        m[k] = static_cast<T>(v[k]);
    return m;
}

// Serves the vectors of all three libraries, since each can be indexed with brackets. Here d has
// to equal the vector's own dimension; nothing checks it.
template <typename V>
V any_vector(const double* v, int d) {
    V r;
    using T = std::remove_reference_t<decltype(r[0])>;
    for (int k = 0; k < d; ++k)
        r[k] = static_cast<T>(v[k]);
    return r;
}

#if ZUVOVEV_BENCH_GLM
template <typename M>
M glm_matrix(const double* v, int d) {
    // In GLM the first index selects the column, so m[j][i] is row i of column j and takes v[i + d
    // * j], the same element that zv_matrix stores at that position.
    M m;
    for (int j = 0; j < d; ++j)
        for (int i = 0; i < d; ++i)
            m[j][i] = static_cast<typename M::value_type>(v[i + d * j]);
    return m;
}
#endif

#if ZUVOVEV_BENCH_EIGEN
template <typename M>
M eigen_matrix(const double* v, int d) {
    // Eigen's call operator takes row, then column, whatever the storage order, hence (i, j) here
    // where GLM needs [j][i].
    M m;
    for (int j = 0; j < d; ++j)
        for (int i = 0; i < d; ++i)
            m(i, j) = static_cast<typename M::Scalar>(v[i + d * j]);
    return m;
}
#endif

// Cuts a flat array into groups of stride numbers and turns each into one operand; make receives a
// pointer to the first number of its group. For 3x3 matrices, 512 * 9 = 4608 doubles with stride 9
// give 512 matrices. Numbers left over after the last whole group are ignored.
template <typename Out, typename Make>
std::vector<Out> build(const std::vector<double>& v, int stride, Make make) {
    std::vector<Out> r(v.size() / stride);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = make(&v[i * stride]);
    return r;
}

// The result takes its length from a, so b must hold at least as many elements. Here both come
// from arrays drawn for the same count.
template <typename A, typename B>
std::vector<operands<A, B>> zip(const std::vector<A>& a, const std::vector<B>& b) {
    std::vector<operands<A, B>> r(a.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = {a[i], b[i]};
    return r;
}

// ---- the families -------------------------------------------------------------------------

template <int D, typename T>
struct family;

// Used only inside the matching conditional of each family, so a peer's types are named only when
// its headers are included.
#define ZUVOVEV_BENCH_GLM_TYPES(M, V)                                                              \
    using glm_mat = M;                                                                             \
    using glm_vec = V;
#define ZUVOVEV_BENCH_EIGEN_TYPES(M, V)                                                            \
    using eigen_mat = M;                                                                           \
    using eigen_vec = V;

// Each specialisation ties a dimension and a scalar type to the types of all the libraries. The
// primary template is only declared, so asking for a pair without a specialisation fails to
// compile.
template <>
struct family<2, double> {
    using mat = zv::cumat2;
    using vec = zv::cuvect2;
    // The library names its normalising function after the type, so this wrapper gives add_family
    // one name to call for every family.
    static vec normalize(vec& v) { return zv::cuvect2_normalize(v); }
#if ZUVOVEV_BENCH_GLM
    ZUVOVEV_BENCH_GLM_TYPES(glm::dmat2, glm::dvec2)
#endif
#if ZUVOVEV_BENCH_EIGEN
    ZUVOVEV_BENCH_EIGEN_TYPES(Eigen::Matrix2d, Eigen::Vector2d)
#endif
};
template <>
struct family<2, float> {
    using mat = zv::cumat2f;
    using vec = zv::cuvect2f;
    static vec normalize(vec& v) { return zv::cuvect2f_normalize(v); }
#if ZUVOVEV_BENCH_GLM
    ZUVOVEV_BENCH_GLM_TYPES(glm::mat2, glm::vec2)
#endif
#if ZUVOVEV_BENCH_EIGEN
    ZUVOVEV_BENCH_EIGEN_TYPES(Eigen::Matrix2f, Eigen::Vector2f)
#endif
};
template <>
struct family<3, double> {
    using mat = zv::cumat3;
    using vec = zv::cuvect3;
    static vec normalize(vec& v) { return zv::cuvect3_normalize(v); }
    // Only the two 3-D families have this member, which is why the cross product is registered
    // from add_3d and not from add_family.
    static vec cross(vec& a, vec& b) { return zv::cuvect3_cross(a, b); }
#if ZUVOVEV_BENCH_GLM
    ZUVOVEV_BENCH_GLM_TYPES(glm::dmat3, glm::dvec3)
#endif
#if ZUVOVEV_BENCH_EIGEN
    ZUVOVEV_BENCH_EIGEN_TYPES(Eigen::Matrix3d, Eigen::Vector3d)
    using eigen_angle_axis = Eigen::AngleAxisd;
#endif
};
template <>
struct family<3, float> {
    using mat = zv::cumat3f;
    using vec = zv::cuvect3f;
    static vec normalize(vec& v) { return zv::cuvect3f_normalize(v); }
    static vec cross(vec& a, vec& b) { return zv::cuvect3f_cross(a, b); }
#if ZUVOVEV_BENCH_GLM
    ZUVOVEV_BENCH_GLM_TYPES(glm::mat3, glm::vec3)
#endif
#if ZUVOVEV_BENCH_EIGEN
    ZUVOVEV_BENCH_EIGEN_TYPES(Eigen::Matrix3f, Eigen::Vector3f)
    using eigen_angle_axis = Eigen::AngleAxisf;
#endif
};
template <>
struct family<4, double> {
    using mat = zv::cumat4;
    using vec = zv::cuvect4;
    static vec normalize(vec& v) { return zv::cuvect4_normalize(v); }
#if ZUVOVEV_BENCH_GLM
    ZUVOVEV_BENCH_GLM_TYPES(glm::dmat4, glm::dvec4)
#endif
#if ZUVOVEV_BENCH_EIGEN
    ZUVOVEV_BENCH_EIGEN_TYPES(Eigen::Matrix4d, Eigen::Vector4d)
#endif
};
template <>
struct family<4, float> {
    using mat = zv::cumat4f;
    using vec = zv::cuvect4f;
    static vec normalize(vec& v) { return zv::cuvect4f_normalize(v); }
#if ZUVOVEV_BENCH_GLM
    ZUVOVEV_BENCH_GLM_TYPES(glm::mat4, glm::vec4)
#endif
#if ZUVOVEV_BENCH_EIGEN
    ZUVOVEV_BENCH_EIGEN_TYPES(Eigen::Matrix4f, Eigen::Vector4f)
#endif
};

// det, inverse, matrix times matrix, matrix times vector and normalize of one family.
template <int D, typename T>
void add_family() {
    using F = family<D, T>;
    // Gives the suffix shared by the labels: D = 3 with double makes "3d", and so "mat3d" and
    // "vec3d".
    const std::string type = std::to_string(D) + (std::is_same<T, double>::value ? "d" : "f");
    // Entries in [-1, 1]: random matrices of that kind are invertible and far from singular.
    const std::vector<double> ma = uniform(count * D * D, -1, 1);
    // These flat arrays are drawn once and reused by each library's block below. Drawing inside a
    // block would give the peers different matrices, and would make later operands depend on which
    // peers are enabled.
    const std::vector<double> mb = uniform(count * D * D, -1, 1);
    const std::vector<double> va = uniform(count * D, -10, 10);
    const std::string mat = "mat" + type, vec = "vec" + type;

    {
        auto a = build<typename F::mat>(
            ma, D * D, [](const double* v) { return zv_matrix<typename F::mat>(v, D); });
        auto b = build<typename F::mat>(
            mb, D * D, [](const double* v) { return zv_matrix<typename F::mat>(v, D); });
        auto v = build<typename F::vec>(
            va, D, [](const double* p) { return any_vector<typename F::vec>(p, D); });
        using M = typename F::mat;
        using V = typename F::vec;
        add(label("det", mat, "zuvovev"), a, [](M& m) { return m.det(); });
        add(label("inverse", mat, "zuvovev"), a, [](M& m) { return m.inverse(); });
        add(label("matmul", mat, "zuvovev"), zip(a, b),
            [](operands<M, M>& p) { return p.a * p.b; });
        add(label("matvec", mat, "zuvovev"), zip(a, v),
            [](operands<M, V>& p) { return p.a * p.b; });
        add(label("normalize", vec, "zuvovev"), v, [](V& x) { return F::normalize(x); });
    }
#if ZUVOVEV_BENCH_GLM
    {
        using M = typename F::glm_mat;
        using V = typename F::glm_vec;
        auto a = build<M>(ma, D * D, [](const double* v) { return glm_matrix<M>(v, D); });
        auto b = build<M>(mb, D * D, [](const double* v) { return glm_matrix<M>(v, D); });
        auto v = build<V>(va, D, [](const double* p) { return any_vector<V>(p, D); });
        add(label("det", mat, "glm"), a, [](M& m) { return glm::determinant(m); });
        add(label("inverse", mat, "glm"), a, [](M& m) { return glm::inverse(m); });
        add(label("matmul", mat, "glm"), zip(a, b), [](operands<M, M>& p) { return p.a * p.b; });
        add(label("matvec", mat, "glm"), zip(a, v), [](operands<M, V>& p) { return p.a * p.b; });
        add(label("normalize", vec, "glm"), v, [](V& x) { return glm::normalize(x); });
    }
#endif
#if ZUVOVEV_BENCH_EIGEN
    {
        using M = typename F::eigen_mat;
        using V = typename F::eigen_vec;
        auto a = build<M>(ma, D * D, [](const double* v) { return eigen_matrix<M>(v, D); });
        auto b = build<M>(mb, D * D, [](const double* v) { return eigen_matrix<M>(v, D); });
        auto v = build<V>(va, D, [](const double* p) { return any_vector<V>(p, D); });
        add(label("det", mat, "eigen"), a, [](M& m) { return m.determinant(); });
        // The explicit return type forces evaluation. Eigen's inverse and products yield lazy
        // expressions, and without it add would deduce the expression as its result type instead
        // of a plain matrix. The determinant above is already a scalar and needs none.
        add(label("inverse", mat, "eigen"), a, [](M& m) -> M { return m.inverse(); });
        add(label("matmul", mat, "eigen"), zip(a, b),
            [](operands<M, M>& p) -> M { return p.a * p.b; });
        add(label("matvec", mat, "eigen"), zip(a, v),
            [](operands<M, V>& p) -> V { return p.a * p.b; });
        add(label("normalize", vec, "eigen"), v, [](V& x) -> V { return x.normalized(); });
    }
#endif
}

// The angle stays a double in all cases and is narrowed to T inside the timed function, so each
// library pays for the same conversion.
template <typename A>
struct axis_angle {
    A axis;
    double angle;
};

// cross and the rotation from an axis and an angle, 3-D only.
template <typename T>
void add_3d() {
    using F = family<3, T>;
    const std::string vec = std::string("vec3") + (std::is_same<T, double>::value ? "d" : "f");
    const std::string mat = std::string("mat3") + (std::is_same<T, double>::value ? "d" : "f");
    const std::vector<double> va = uniform(count * 3, -10, 10);
    const std::vector<double> vb = uniform(count * 3, -10, 10);
    // Just inside plus and minus pi, so the rotations cover nearly the full turn in both
    // directions.
    const std::vector<double> angles = uniform(count, -3.14159, 3.14159);

    // Pairs axis i, the three numbers from va[3 * i], with angle i; axis 2 is made from va[6] to
    // va[8]. The call inside decltype is never evaluated and only names the vector type that make
    // returns. The axes are the same numbers as the first operands of cross.
    auto rotations = [&](auto make) {
        using A = decltype(make(va.data()));
        std::vector<axis_angle<A>> r(count);
        for (std::size_t i = 0; i < count; ++i)
            r[i] = {make(&va[3 * i]), angles[i]};
        return r;
    };
    {
        using V = typename F::vec;
        auto make = [](const double* p) { return any_vector<V>(p, 3); };
        auto a = build<V>(va, 3, make);
        auto b = build<V>(vb, 3, make);
        add(label("cross", vec, "zuvovev"), zip(a, b),
            [](operands<V, V>& p) { return F::cross(p.a, p.b); });
        // The axis is passed with the length it was drawn with, which can reach about 17.3, not as
        // a unit vector.
        add(label("rotmat_from_axisangle", mat, "zuvovev"), rotations(make), [](axis_angle<V>& r) {
            const T angle = static_cast<T>(r.angle);
            return zv::rotmat_from_axisangle(r.axis, angle);
        });
    }
#if ZUVOVEV_BENCH_GLM
    {
        using V = typename F::glm_vec;
        auto make = [](const double* p) { return any_vector<V>(p, 3); };
        auto a = build<V>(va, 3, make);
        auto b = build<V>(vb, 3, make);
        add(label("cross", vec, "glm"), zip(a, b),
            [](operands<V, V>& p) { return glm::cross(p.a, p.b); });
        // GLM's shortest path to a 3x3 rotation: a quaternion of the unit axis.
        add(label("rotmat_from_axisangle", mat, "glm"), rotations(make), [](axis_angle<V>& r) {
            return glm::mat3_cast(glm::angleAxis(static_cast<T>(r.angle), glm::normalize(r.axis)));
        });
    }
#endif
#if ZUVOVEV_BENCH_EIGEN
    {
        using V = typename F::eigen_vec;
        using M = typename F::eigen_mat;
        using AA = typename F::eigen_angle_axis;
        auto make = [](const double* p) { return any_vector<V>(p, 3); };
        auto a = build<V>(va, 3, make);
        auto b = build<V>(vb, 3, make);
        add(label("cross", vec, "eigen"), zip(a, b),
            [](operands<V, V>& p) -> V { return p.a.cross(p.b); });
        add(label("rotmat_from_axisangle", mat, "eigen"), rotations(make),
            [](axis_angle<V>& r) -> M {
                // AngleAxis expects a unit axis, so the normalisation is part of the measured
                // work, as it is for GLM.
                return AA(static_cast<T>(r.angle), r.axis.normalized()).toRotationMatrix();
            });
    }
#endif
}

// ---- complex numbers ----------------------------------------------------------------------

template <typename T>
void add_complex() {
    using Z = zv::cmp::basic_cucomp<T>;
    using S = std::complex<T>;
    const std::string type = std::is_same<T, double>::value ? "c128" : "c64";
    // Parts in [-2, 2]: exp, sin and pow stay finite.
    const std::vector<double> pa = uniform(count * 2, -2, 2);
    // Two numbers make one complex operand, real part first, so each array yields 512 operands
    // with a stride of 2.
    const std::vector<double> pb = uniform(count * 2, -2, 2);
    // The branch is chosen at compile time because the two precisions have differently named
    // constructors. The explicit return type holds both branches to Z.
    auto ours = [](const double* p) -> Z {
        if constexpr (std::is_same<T, double>::value)
            return zv::cmp::dtocomp(p[0], p[1]);
        else
            return zv::cmp::dtocomp64(static_cast<float>(p[0]), static_cast<float>(p[1]));
    };
    auto theirs = [](const double* p) { return S(static_cast<T>(p[0]), static_cast<T>(p[1])); };
    auto za = build<Z>(pa, 2, ours);
    auto zb = build<Z>(pb, 2, ours);
    auto sa = build<S>(pa, 2, theirs);
    auto sb = build<S>(pb, 2, theirs);

    add(label("cmul", type, "zuvovev"), zip(za, zb), [](operands<Z, Z>& p) { return p.a * p.b; });
    add(label("cmul", type, "std"), zip(sa, sb), [](operands<S, S>& p) { return p.a * p.b; });
    add(label("cdiv", type, "zuvovev"), zip(za, zb), [](operands<Z, Z>& p) { return p.a / p.b; });
    add(label("cdiv", type, "std"), zip(sa, sb), [](operands<S, S>& p) { return p.a / p.b; });
    // With real parts below 2 in size, the magnitude of the exponential stays under about 7.4,
    // well within float.
    add(label("cexp", type, "zuvovev"), za, [](Z& z) { return zv::cmp::exp(z); });
    add(label("cexp", type, "std"), sa, [](S& z) { return std::exp(z); });
    add(label("clog", type, "zuvovev"), za, [](Z& z) { return zv::cmp::log(z); });
    add(label("clog", type, "std"), sa, [](S& z) { return std::log(z); });
    // Base and exponent are both complex here, taken from the same pairs that multiplication and
    // division use.
    add(label("cpow", type, "zuvovev"), zip(za, zb),
        [](operands<Z, Z>& p) { return zv::cmp::pow(p.a, p.b); });
    add(label("cpow", type, "std"), zip(sa, sb),
        [](operands<S, S>& p) { return std::pow(p.a, p.b); });
    add(label("csin", type, "zuvovev"), za, [](Z& z) { return zv::cmp::sin(z); });
    add(label("csin", type, "std"), sa, [](S& z) { return std::sin(z); });
}

// Initialising this constant is what registers the benchmarks, during static initialisation; its
// value carries no information. The order of the calls matters, because they share one engine:
// each 2-D family, for example, takes 512 * (4 + 4 + 2) = 5120 numbers before the next call draws
// its own.
const bool registered = [] {
    add_family<2, double>();
    add_family<2, float>();
    add_family<3, double>();
    add_family<3, float>();
    add_family<4, double>();
    add_family<4, float>();
    add_3d<double>();
    add_3d<float>();
    add_complex<double>();
    add_complex<float>();
    return true;
}();

} // namespace
