/*
 * Row-major float matrix products computed by OpenBLAS. linear() is built on gemm(), which fills
 * in default strides and settles empty products itself before the library call.
 */
#include "Inference/MatMul.h"

#include <cblas.h>

#include <cstring>

namespace kelvo::matmul {

void gemm(bool transA, bool transB, int64_t M, int64_t N, int64_t K, float alpha, const float* A, int64_t lda,
          const float* B, int64_t ldb, float beta, float* C, int64_t ldc) {
    if (M <= 0 || N <= 0)
        return;
    if (lda == 0)
        lda = transA ? M : K;
    if (ldb == 0)
        ldb = transB ? K : N;
    if (ldc == 0)
        ldc = N;
    // Without an inner dimension the product is zero and only beta · C is left. Beta 0 stores
    // zeros outright, because multiplying would keep a NaN already in C.
    if (K <= 0) {
        for (int64_t i = 0; i < M; ++i)
            for (int64_t j = 0; j < N; ++j)
                C[i * ldc + j] = beta == 0.0f ? 0.0f : beta * C[i * ldc + j];
        return;
    }
    cblas_sgemm(CblasRowMajor, transA ? CblasTrans : CblasNoTrans, transB ? CblasTrans : CblasNoTrans,
                static_cast<blasint>(M), static_cast<blasint>(N), static_cast<blasint>(K), alpha, A,
                static_cast<blasint>(lda), B, static_cast<blasint>(ldb), beta, C, static_cast<blasint>(ldc));
}

void linear(const float* x, int64_t rows, int64_t in, const float* W, const float* bias, int64_t out,
            float* y) {
    float beta = 0.0f;
    // gemm() adds beta · C, so each row of y starts as the bias and beta 1 keeps it.
    if (bias) {
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(y + r * out, bias, static_cast<size_t>(out) * sizeof(float));
        beta = 1.0f;
    }
    gemm(false, true, rows, out, in, 1.0f, x, in, W, in, beta, y, out);
}

void setBlasThreads(int threads) {
    openblas_set_num_threads(threads);
}
int blasThreads() {
    return openblas_get_num_threads();
}

} // namespace kelvo::matmul
