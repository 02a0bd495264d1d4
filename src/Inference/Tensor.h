#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvo {

// A dense float32 array, row-major, shape given outermost first (as in PyTorch: a Linear weight is
// {out, in}). rows() × cols() views it as a matrix whose columns are the innermost dimension.
class Tensor {
public:
    Tensor() = default;
    // Zero-filled tensor of the given shape.
    explicit Tensor(std::vector<int64_t> shape);
    Tensor(std::initializer_list<int64_t> shape) : Tensor(std::vector<int64_t>(shape)) {}
    Tensor(std::vector<int64_t> shape, std::vector<float> values);

    const std::vector<int64_t>& shape() const { return m_shape; }
    int rank() const { return static_cast<int>(m_shape.size()); }
    int64_t dim(int i) const { return m_shape.at(static_cast<size_t>(i)); }
    int64_t size() const { return static_cast<int64_t>(m_data.size()); }
    bool empty() const { return m_data.empty(); }

    // Product of all but the innermost dimension, and the innermost dimension.
    int64_t rows() const;
    int64_t cols() const { return m_shape.empty() ? 1 : m_shape.back(); }

    float* data() { return m_data.data(); }
    const float* data() const { return m_data.data(); }
    float* row(int64_t r) { return m_data.data() + r * cols(); }
    const float* row(int64_t r) const { return m_data.data() + r * cols(); }
    float& operator[](int64_t i) { return m_data[static_cast<size_t>(i)]; }
    float operator[](int64_t i) const { return m_data[static_cast<size_t>(i)]; }
    std::vector<float>& values() { return m_data; }
    const std::vector<float>& values() const { return m_data; }

    // Same elements, new shape with the same element count (throws std::invalid_argument otherwise).
    void reshape(std::vector<int64_t> shape);
    // New shape, contents zeroed.
    void resize(std::vector<int64_t> shape);

    // Product of the dimensions; throws std::invalid_argument for a negative one and std::length_error
    // when the product does not fit in 64 bits.
    static int64_t elementCount(const std::vector<int64_t>& shape);
    static std::string shapeText(const std::vector<int64_t>& shape); // "[3, 4]"

private:
    std::vector<int64_t> m_shape;
    std::vector<float> m_data;
};

} // namespace kelvo
