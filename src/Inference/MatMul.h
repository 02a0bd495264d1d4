#pragma once

#include <cstdint>

namespace kelvo::matmul {

// Single-precision matrix products through OpenBLAS (cblas_sgemm), row-major.
//
// C[M×N] = alpha · op(A) · op(B) + beta · C, op(X) = X or Xᵀ. lda/ldb/ldc are row strides in
// elements (0 = the natural stride of the stored matrix).
void gemm(bool transA, bool transB, int64_t M, int64_t N, int64_t K, float alpha, const float* A, int64_t lda,
          const float* B, int64_t ldb, float beta, float* C, int64_t ldc);

// y[rows×out] = x[rows×in] · Wᵀ + bias, with W stored {out, in} as in a PyTorch Linear layer.
// bias may be nullptr. y must not alias x.
void linear(const float* x, int64_t rows, int64_t in, const float* W, const float* bias, int64_t out,
            float* y);

// OpenBLAS's own thread count (defaults to the machine's cores).
void setBlasThreads(int threads);
int blasThreads();

} // namespace kelvo::matmul
