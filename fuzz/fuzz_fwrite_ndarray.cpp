// fwrite_ndarray with arbitrary shapes, element counts and element bytes, onto streams that take
// everything, streams that fill up part-way and streams that refuse every write. A model of the
// record decides the result code, the message and the exact bytes that must reach the stream.
#include "zuvovev/vorcuarray_dops.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The library prints its messages to standard output; here they go to a memory stream so that
// each call's text can be compared.
char printed[512];
FILE* capture = nullptr;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_fwrite_ndarray: %s\n", what);
        std::abort();
    }
}

int pick_extent(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        return in.ConsumeIntegralInRange<int>(-3, 0);
    case 1:
        return INT_MAX;
    case 2:
        return 1 << in.ConsumeIntegralInRange<int>(10, 30);
    default:
        return in.ConsumeIntegralInRange<int>(1, 9);
    }
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<unsigned char>(v >> (8 * b)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    capture = fmemopen(printed, sizeof printed, "w");
    setvbuf(capture, nullptr, _IONBF, 0);
    stdout = capture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    // The shape: a length that may be negative, and extents that may be null.
    zuvovev::cuarray<int> shape;
    const int d = in.ConsumeIntegralInRange<int>(-2, 12);
    std::vector<int> extents;
    const bool hollow_shape = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    if (d > 0 && !hollow_shape) {
        shape.resize(d);
        for (int k = 0; k < d; ++k)
            extents.push_back(shape.values[k] = pick_extent(in));
    }
    shape.length = d;

    // The model's product: 64-bit, 0 once an extent is <= 0, beyond 64 bits a mismatch.
    long product = 1;
    bool zero = false, beyond = false;
    for (int e : extents) {
        if (e <= 0)
            zero = true;
        else if (!beyond && __builtin_mul_overflow(product, static_cast<long>(e), &product))
            beyond = true;
    }
    if (zero) {
        product = 0;
        beyond = false;
    }

    // The elements: mostly the product's count, else any count, a negative one or a hollow
    // array.
    zuvovev::cuarray<float> array;
    int count = 0;
    bool hollow_array = false;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        count = in.ConsumeIntegralInRange<int>(-2, 64);
        break;
    case 1:
        count = in.ConsumeIntegralInRange<int>(1, 8);
        hollow_array = true;
        break;
    default:
        count = !beyond && product <= 4096 ? static_cast<int>(product) : 5;
        break;
    }
    std::vector<float> elements;
    if (count > 0 && !hollow_array) {
        array.resize(count);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
            std::memcpy(&array.values[i], &bits, sizeof bits);
        }
        elements.assign(array.values, array.values + count);
    }
    array.length = count;

    // The stream: one that takes everything, one with room for `room` bytes, one opened for
    // reading only, or none.
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    const std::size_t room = in.ConsumeIntegralInRange<std::size_t>(1, 200);
    std::vector<unsigned char> sink(room + 1, 0xEE);
    FILE* fp = nullptr;
    if (kind <= 1)
        fp = std::tmpfile();
    else if (kind == 2)
        fp = fmemopen(sink.data(), room, "w");
    else if (kind == 3)
        fp = fmemopen(sink.data(), room, "r");
    if (kind <= 3) {
        check(fp != nullptr, "no stream to write to");
        setvbuf(fp, nullptr, _IONBF, 0); // every short write shows in the call's own result
    }

    std::fseek(capture, 0, SEEK_SET);
    const int result = zuvovev::fwrite_ndarray(fp, &shape, &array);
    const std::string out(printed, static_cast<std::size_t>(std::ftell(capture)));

    // What the call must give.
    std::vector<unsigned char> record;
    int expected = zuvovev::fwrite_ndarray_ok;
    std::string message;
    if (fp == nullptr) {
        expected = zuvovev::fwrite_ndarray_null_file;
        message = "fwrite_ndarray: fp=NULL\n";
    } else if ((d > 0 && hollow_shape) || (count > 0 && hollow_array)) {
        expected = zuvovev::fwrite_ndarray_bad_array;
    } else if (beyond || count != product) {
        expected = zuvovev::fwrite_ndarray_size_mismatch;
        message = "fwrite_ndarray: buffer is size " + std::to_string(count) +
                  ", while shape is size " + std::to_string(beyond ? LONG_MAX : product) + "\n";
    } else {
        put32(record, static_cast<std::uint32_t>(d));
        for (int e : extents)
            put32(record, static_cast<std::uint32_t>(e));
        for (float f : elements) {
            std::uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            put32(record, u);
        }
        if (d <= 0) record.resize(4); // the record is D alone
        if (kind == 3 || (kind == 2 && record.size() > room))
            expected = zuvovev::fwrite_ndarray_write_failed;
    }
    // A memory stream keeps its last byte for a terminator: a record that fills it exactly may
    // be taken or refused.
    const bool exact_fit = kind == 2 && record.size() == room;
    if (!(exact_fit && result == zuvovev::fwrite_ndarray_write_failed))
        check(result == expected, "wrong result code");
    check(out == message, "wrong message");

    // What reached the stream.
    if (kind <= 1) {
        const long written = std::ftell(fp);
        const std::size_t want =
            expected == zuvovev::fwrite_ndarray_ok ? record.size() : std::size_t{0};
        check(written == static_cast<long>(want), "wrong number of bytes written");
        std::vector<unsigned char> back(want);
        std::rewind(fp);
        check(std::fread(back.data(), 1, want, fp) == want, "record cannot be read back");
        check(back == record || want == 0, "record bytes differ");
    } else if (kind == 2) {
        // Whatever was taken is the record's beginning, and nothing lies past the stream's room.
        const std::size_t taken = record.size() < room ? record.size() : room - 1;
        if (!record.empty() && expected != zuvovev::fwrite_ndarray_bad_array)
            check(std::memcmp(sink.data(), record.data(), taken) == 0, "record prefix differs");
        if (record.empty()) check(sink[0] == 0xEE || sink[0] == 0, "something written");
        check(sink[room] == 0xEE, "write past the stream's room");
    } else if (kind == 3) {
        check(sink == std::vector<unsigned char>(room + 1, 0xEE), "read-only stream written");
    }
    if (fp != nullptr) std::fclose(fp);
    return 0;
}
