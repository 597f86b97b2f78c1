// Launch-like text that is not a launch must stay as it is: in comments (<<<1, 1>>>), strings,
// raw strings and character literals, and operator<< on template types; a kernel pointer
// launched through a variable, and a launch split over lines.
#include <cuda_runtime.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

template <typename T>
struct box {
    T v;
};
template <typename T>
std::ostream& operator<<(std::ostream& os, const box<T>& b) {
    return os << "box(" << b.v << ")";
}

__global__ void add(int* p, int v) { atomicAdd(p, v); }

int main() {
    // A kernel<<<grid, block>>>(args) in a comment, /* and k<<<1,1>>>() here */
    const char* s = "k<<<1, 1>>>(x)";
    const char* raw = R"(raw <<<2, 2>>>() "quoted")";
    const char c = '<';
    std::ostringstream os;
    os << box<int>{3} << "<<<" << 'x' << std::vector<int>{1, 2}.size();
    int* d = nullptr;
    cudaMalloc(&d, sizeof(int));
    cudaMemset(d, 0, sizeof(int));
    void (*kp)(int*, int) = add;
    kp<<<2, 32>>>(d, 1);
    add<<<
        3,
        32>>>(d,
              2);
    int got = 0;
    cudaMemcpy(&got, d, sizeof got, cudaMemcpyDeviceToHost);
    cudaFree(d);
    const bool ok = got == 2 * 32 + 3 * 32 * 2 && std::strcmp(s, "k<<<1, 1>>>(x)") == 0 &&
                    std::string(raw) == "raw <<<2, 2>>>() \"quoted\"" && c == '<' &&
                    os.str() == "box(3)<<<x2" && __LINE__ == 44;
    std::printf("launch_text: %s\n", ok ? "PASSED" : "FAILED");
    return ok ? 0 : 1;
}
