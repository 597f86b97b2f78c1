// Writes shaped-array files with the library's own writer, for the tests of tools/ndarray.py.
//
//   write_records OUT SHAPE...    appends one record per SHAPE to OUT (created or truncated) with
//                                zuvovev::fwrite_ndarray
//   write_records --timing-test  runs zuvovev::test_dbuff_rand_dpr32 in the working directory,
//                                which writes ./test_scripts/test_dbuff_rand_dpr32.bin
//
// SHAPE is the shape: comma-separated extents ("5000,5000", "2,-1"), the empty string for a shape
// array of length 0, or "#N" for a shape array of length N <= 0 without values. The element
// array holds P elements, where P is the product the writer checks against (0 when an extent is
// <= 0, 1 when there are no extents): element i of the r-th SHAPE (from 0) is value(65536 r + i),
// value(k) = ((k * 2654435761) mod 2^32 >> 8) * 2^-24, well spread over [0, 1) and exact in
// float, so a test can rebuild every element and tell the records apart.
// Exits with 1 when an argument is bad or the writer does not report success.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zuvovev/vorcuarray.hpp"
#include "zuvovev/vorcuarray_dops.hpp"

namespace {

bool parse_shape(const std::string& text, std::vector<int>& extents, int& length) {
    extents.clear();
    if (!text.empty() && text[0] == '#') {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text.c_str() + 1, &end, 10);
        if (errno != 0 || *end != '\0' || end == text.c_str() + 1 || n > 0 || n < INT32_MIN)
            return false;
        length = static_cast<int>(n);
        return true;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t comma = text.find(',', pos);
        const std::string item =
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char* end = nullptr;
        errno = 0;
        const long e = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || errno != 0 || *end != '\0' || e < INT32_MIN || e > INT32_MAX)
            return false;
        extents.push_back(static_cast<int>(e));
        if (comma == std::string::npos) break;
        pos = comma + 1;
        if (pos == text.size()) return false; // trailing comma
    }
    length = static_cast<int>(extents.size());
    return true;
}

float pattern(std::uint32_t i) { return static_cast<float>((i * 2654435761u) >> 8) * 0x1p-24f; }

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--timing-test") == 0) {
        zuvovev::test_dbuff_rand_dpr32();
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_records OUT SHAPE... | write_records --timing-test\n");
        return 1;
    }
    FILE* fp = std::fopen(argv[1], "wb");
    if (fp == nullptr) {
        std::fprintf(stderr, "write_records: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    int status = 0;
    for (int a = 2; a < argc; ++a) {
        std::vector<int> extents;
        int length = 0;
        if (!parse_shape(argv[a], extents, length)) {
            std::fprintf(stderr, "write_records: bad shape '%s'\n", argv[a]);
            status = 1;
            break;
        }
        long long product = 1;
        for (int e : extents)
            product = (e > 0 && product != 0) ? product * e : 0;
        if (product > INT32_MAX) {
            std::fprintf(stderr, "write_records: shape '%s' has too many elements\n", argv[a]);
            status = 1;
            break;
        }

        zuvovev::cuarray<int> shape;
        if (length > 0) {
            shape.resize(length);
            for (int d = 0; d < length; ++d)
                shape.values[d] = extents[d];
        } else {
            shape.length = length; // no values: the writer must not read any
        }
        zuvovev::cuarray<float> data;
        data.resize(static_cast<int>(product));
        for (int i = 0; i < data.length; ++i)
            data.values[i] =
                pattern(65536u * static_cast<std::uint32_t>(a - 2) + static_cast<std::uint32_t>(i));

        const int rc = zuvovev::fwrite_ndarray<float>(fp, &shape, &data);
        if (length <= 0) shape.length = 0;
        if (rc != zuvovev::fwrite_ndarray_ok) {
            std::fprintf(stderr, "write_records: fwrite_ndarray returned %d for shape '%s'\n", rc,
                         argv[a]);
            status = 1;
            break;
        }
    }
    if (std::fclose(fp) != 0) {
        std::fprintf(stderr, "write_records: cannot close %s: %s\n", argv[1], std::strerror(errno));
        status = 1;
    }
    return status;
}
