// CUDA graphs and stream capture are refused at run time with cudaErrorNotSupported, so code
// that can do without them takes its other path.
#include "api.hpp"

using namespace zuvovev::hostgpu::detail;

namespace {
// A context error already on the GPU goes back to the caller unchanged, ahead of the refusal, so
// an earlier fault is not hidden behind cudaErrorNotSupported.
cudaError_t not_supported() {
    if (const cudaError_t e = context_error()) return e;
    return fail(cudaErrorNotSupported);
}
} // namespace

cudaError_t cudaStreamBeginCapture(cudaStream_t, cudaStreamCaptureMode) { return not_supported(); }
cudaError_t cudaStreamEndCapture(cudaStream_t, cudaGraph_t* pGraph) {
    // The handle is nulled before either error can return, so a caller that ignores the result
    // holds null, not an indeterminate value.
    if (pGraph != nullptr) *pGraph = nullptr;
    return not_supported();
}
// Capture cannot begin here, so a valid query succeeds with "none". The status is written after
// the three checks pass; on an error the caller's variable keeps its old value.
cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* pCaptureStatus) {
    if (const cudaError_t e = context_error()) return e;
    if (pCaptureStatus == nullptr) return fail(cudaErrorInvalidValue);
    if (const cudaError_t e = check_stream(stream)) return e;
    *pCaptureStatus = cudaStreamCaptureStatusNone;
    return cudaSuccess;
}
cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int) {
    if (pGraph != nullptr) *pGraph = nullptr;
    return not_supported();
}
cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t, unsigned long long) {
    if (pGraphExec != nullptr) *pGraphExec = nullptr;
    return not_supported();
}
cudaError_t cudaGraphLaunch(cudaGraphExec_t, cudaStream_t) { return not_supported(); }
cudaError_t cudaGraphExecDestroy(cudaGraphExec_t) { return not_supported(); }
cudaError_t cudaGraphDestroy(cudaGraph_t) { return not_supported(); }
