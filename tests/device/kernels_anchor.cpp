// Keeps the test-kernel library non-empty before any kernel file exists.
namespace zuvovev_tests {
int kernels_anchor = 0;
}
