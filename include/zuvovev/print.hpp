/// @file
/// Stream output and input of every value type, host only (device code never includes
/// iostreams): `std::cout << v` for the vectors, matrices and complex numbers, and `>>` that reads
/// the same text back.
///
/// Every number is written in the shortest form that reads back to the same bits (std::to_chars),
/// so 0.1 prints as 0.1, 1/3 as 0.3333333333333333, and -0, inf, -inf and nan keep their sign; the
/// stream's precision and format flags are not used. The forms:
/// - vectors: `(x, y)`, `(x, y, z)`, `(x, y, z, w)`;
/// - complex numbers: `(re,im)`, as std::complex prints them (and std::complex reads them);
/// - matrices, row by row: `[[m00, m01], [m10, m11]]` and likewise for 3x3 and 4x4.
///
/// Reading expects exactly these forms (spaces are free); on a mismatch it sets failbit and leaves
/// the value unchanged. A NaN reads back as a quiet NaN of the printed sign (its payload is not
/// kept).
#pragma once

#include <charconv>
#include <istream>
#include <ostream>
#include <string>
#include <system_error>

#include "zuvovev/cuvect2.hpp"
#include "zuvovev/cuvect2f.hpp"
#include "zuvovev/cuvect3.hpp"
#include "zuvovev/cuvect3f.hpp"
#include "zuvovev/cuvect4.hpp"
#include "zuvovev/cuvect4f.hpp"
#include "zuvovev/vorcu_comp128.hpp"
#include "zuvovev/vorcu_comp64.hpp"

namespace zuvovev {
namespace detail {

template <typename T>
void put_number(std::ostream& os, T v) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    os.write(text, r.ptr - text);
}

// Reads one number: the longest run of characters that can belong to one (digits, letters for
// exponents, inf and nan, the point and signs), then parses all of it.
template <typename T>
bool get_number(std::istream& is, T& v) {
    std::string text;
    is >> std::ws;
    for (int c = is.peek(); c != std::char_traits<char>::eof(); c = is.peek()) {
        const char ch = static_cast<char>(c);
        const bool part = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= 'A' && ch <= 'Z') || ch == '.' || ch == '-' || ch == '+';
        if (!part) break;
        text.push_back(ch);
        is.get();
    }
    const char* first = text.data();
    const char* last = first + text.size();
    const std::from_chars_result r = std::from_chars(first, last, v);
    return r.ec == std::errc() && r.ptr == last && !text.empty();
}

inline bool expect(std::istream& is, char c) {
    char got = 0;
    return static_cast<bool>(is >> got) && got == c;
}

// "(a0, a1, ...)" from the elements of a row; the separator is ", " or, for complex numbers as
// std::complex writes them, ",".
template <typename T>
void put_row(std::ostream& os, const T* p, int n, const char* separator = ", ") {
    os.put('(');
    for (int k = 0; k < n; ++k) {
        if (k > 0) os << separator;
        put_number(os, p[k]);
    }
    os.put(')');
}

template <typename T>
bool get_row(std::istream& is, T* p, int n, char open = '(', char close = ')') {
    if (!expect(is, open)) return false;
    for (int k = 0; k < n; ++k) {
        if (k > 0 && !expect(is, ',')) return false;
        if (!get_number(is, p[k])) return false;
    }
    return expect(is, close);
}

template <typename T, int N, typename V>
std::ostream& put_vector(std::ostream& os, const V& v) {
    T c[N];
    for (int k = 0; k < N; ++k)
        c[k] = v[k];
    put_row(os, c, N);
    return os;
}

template <typename T, int N, typename V>
std::istream& get_vector(std::istream& is, V& v) {
    T c[N];
    if (!get_row(is, c, N)) {
        is.setstate(std::ios::failbit);
        return is;
    }
    for (int k = 0; k < N; ++k)
        v[k] = c[k];
    return is;
}

// Matrices row by row: "[[m00, m01], [m10, m11]]", the rows as "[...]".
template <typename T, int N, typename M>
std::ostream& put_matrix(std::ostream& os, const M& m) {
    os.put('[');
    for (int i = 0; i < N; ++i) {
        if (i > 0) os.write(", ", 2);
        T row[N];
        for (int j = 0; j < N; ++j)
            row[j] = m(i, j);
        os.put('[');
        for (int j = 0; j < N; ++j) {
            if (j > 0) os.write(", ", 2);
            put_number(os, row[j]);
        }
        os.put(']');
    }
    os.put(']');
    return os;
}

template <typename T, int N, typename M>
std::istream& get_matrix(std::istream& is, M& m) {
    T e[N][N];
    bool ok = expect(is, '[');
    for (int i = 0; ok && i < N; ++i) {
        if (i > 0) ok = expect(is, ',');
        ok = ok && get_row(is, e[i], N, '[', ']');
    }
    ok = ok && expect(is, ']');
    if (!ok) {
        is.setstate(std::ios::failbit);
        return is;
    }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            m(i, j) = e[i][j];
    return is;
}

} // namespace detail

/// Writes v as (x, y) with round-trip digits.
inline std::ostream& operator<<(std::ostream& os, const cuvect2& v) {
    return detail::put_vector<double, 2>(os, v);
}
/// Writes v as (x, y) with round-trip digits.
inline std::ostream& operator<<(std::ostream& os, const cuvect2f& v) {
    return detail::put_vector<float, 2>(os, v);
}
/// Writes v as (x, y, z) with round-trip digits.
template <typename T>
std::ostream& operator<<(std::ostream& os, const basic_cuvect3<T>& v) {
    return detail::put_vector<T, 3>(os, v);
}
/// Writes v as (x, y, z, w) with round-trip digits.
inline std::ostream& operator<<(std::ostream& os, const cuvect4& v) {
    return detail::put_vector<double, 4>(os, v);
}
/// Writes v as (x, y, z, w) with round-trip digits.
inline std::ostream& operator<<(std::ostream& os, const cuvect4f& v) {
    return detail::put_vector<float, 4>(os, v);
}
/// Writes m row by row as [[m00, m01], [m10, m11]].
inline std::ostream& operator<<(std::ostream& os, const cumat2& m) {
    return detail::put_matrix<double, 2>(os, m);
}
/// Writes m row by row as [[m00, m01], [m10, m11]].
inline std::ostream& operator<<(std::ostream& os, const cumat2f& m) {
    return detail::put_matrix<float, 2>(os, m);
}
/// Writes m row by row as [[m00, m01, m02], [m10, ...], [m20, ...]].
template <typename T>
std::ostream& operator<<(std::ostream& os, const basic_cumat3<T>& m) {
    return detail::put_matrix<T, 3>(os, m);
}
/// Writes m row by row as [[m00, ..., m03], ..., [m30, ..., m33]].
inline std::ostream& operator<<(std::ostream& os, const cumat4& m) {
    return detail::put_matrix<double, 4>(os, m);
}
/// Writes m row by row as [[m00, ..., m03], ..., [m30, ..., m33]].
inline std::ostream& operator<<(std::ostream& os, const cumat4f& m) {
    return detail::put_matrix<float, 4>(os, m);
}

/// Reads a vector in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cuvect2& v) {
    return detail::get_vector<double, 2>(is, v);
}
/// Reads a vector in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cuvect2f& v) {
    return detail::get_vector<float, 2>(is, v);
}
/// Reads a vector in the form that operator<< writes; failbit and no change on a mismatch.
template <typename T>
std::istream& operator>>(std::istream& is, basic_cuvect3<T>& v) {
    return detail::get_vector<T, 3>(is, v);
}
/// Reads a vector in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cuvect4& v) {
    return detail::get_vector<double, 4>(is, v);
}
/// Reads a vector in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cuvect4f& v) {
    return detail::get_vector<float, 4>(is, v);
}
/// Reads a matrix in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cumat2& m) {
    return detail::get_matrix<double, 2>(is, m);
}
/// Reads a matrix in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cumat2f& m) {
    return detail::get_matrix<float, 2>(is, m);
}
/// Reads a matrix in the form that operator<< writes; failbit and no change on a mismatch.
template <typename T>
std::istream& operator>>(std::istream& is, basic_cumat3<T>& m) {
    return detail::get_matrix<T, 3>(is, m);
}
/// Reads a matrix in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cumat4& m) {
    return detail::get_matrix<double, 4>(is, m);
}
/// Reads a matrix in the form that operator<< writes; failbit and no change on a mismatch.
inline std::istream& operator>>(std::istream& is, cumat4f& m) {
    return detail::get_matrix<float, 4>(is, m);
}

namespace cmp {
/// Writes z as (re,im), the form of std::complex, with round-trip digits.
template <typename T>
std::ostream& operator<<(std::ostream& os, const basic_cucomp<T>& z) {
    const T parts[2] = {z.real, z.imag};
    ::zuvovev::detail::put_row(os, parts, 2, ",");
    return os;
}
/// Reads z in the form (re,im), spaces allowed; failbit and no change on a mismatch.
template <typename T>
std::istream& operator>>(std::istream& is, basic_cucomp<T>& z) {
    T parts[2];
    if (!::zuvovev::detail::get_row(is, parts, 2)) {
        is.setstate(std::ios::failbit);
        return is;
    }
    z = basic_cucomp<T>(parts[0], parts[1]);
    return is;
}
} // namespace cmp

} // namespace zuvovev
