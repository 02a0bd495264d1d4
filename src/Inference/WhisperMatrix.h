#pragma once

#include "Inference/GgmlType.h"

#include <cstdint>

namespace kelvo {

class ThreadPool;
struct TensorInfo;

// A 2-D weight matrix exactly as a model file stores it ({rows, cols}: rows are the output features of
// a linear layer, each row `cols` weights in f32, f16 or 32-weight quantised blocks). Products against a
// few activation rows read the stored rows directly, so the weights never need to exist as float32:
// this keeps memory low and makes token-by-token decoding, which is bound by reading the weights, as
// fast as the stored size allows.
class WhisperMatrix {
public:
    WhisperMatrix() = default;
    WhisperMatrix(GgmlType type, const uint8_t* data, int64_t rows, int64_t cols);
    // View of a 2-D tensor of a model file (valid while the file is open).
    explicit WhisperMatrix(const TensorInfo& info);

    GgmlType type() const { return type_; }
    int64_t rows() const { return rows_; }
    int64_t cols() const { return cols_; }
    bool empty() const { return data_ == nullptr; }

    // Writes rows [rowBegin, rowEnd) as float32 to dst (row-major, `cols` per row).
    void toFloat(float* dst, int64_t rowBegin, int64_t rowEnd) const;
    // One row as float32.
    void rowToFloat(int64_t row, float* dst) const;
    // All rows as float32, converted in parallel on `pool`.
    void toFloat(float* dst, ThreadPool& pool) const;

    // Σ_k W[row][k] · x[k].
    float dotRow(int64_t row, const float* x) const;

    // y[n × rows] = x[n × cols] · Wᵀ (+ bias[rows] when not null), output rows split across `pool`.
    // Meant for small n: every activation row reads the weights once more (from cache).
    void multiply(const float* x, int64_t n, const float* bias, float* y, ThreadPool& pool) const;

private:
    GgmlType type_ = GgmlType::F32;
    const uint8_t* data_ = nullptr;
    int64_t rows_ = 0;
    int64_t cols_ = 0;
    size_t rowBytes_ = 0;
};

} // namespace kelvo
