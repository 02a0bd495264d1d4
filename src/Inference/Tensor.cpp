/*
 * Ties a shape to a flat float buffer whose length is the product of the dimensions. Constructors,
 * reshape and resize get that product from elementCount, which throws on negative or overflowing
 * shapes. shapeText words the errors.
 */
#include "Inference/Tensor.h"

#include <limits>
#include <stdexcept>

namespace kelvo {

// Sizes the data from m_shape because the parameter is already moved from, so m_shape must be
// declared before m_data.
Tensor::Tensor(std::vector<int64_t> shape)
    : m_shape(std::move(shape)), m_data(static_cast<size_t>(elementCount(m_shape)), 0.0f) {}

Tensor::Tensor(std::vector<int64_t> shape, std::vector<float> values)
    : m_shape(std::move(shape)), m_data(std::move(values)) {
    if (elementCount(m_shape) != static_cast<int64_t>(m_data.size()))
        throw std::invalid_argument("Tensor: " + std::to_string(m_data.size()) +
                                    " values do not fill shape " + shapeText(m_shape));
}

// Multiplies all dimensions but the last: [2, 3, 4] gives 6, and [5] gives 1, the empty product.
int64_t Tensor::rows() const {
    if (m_shape.empty())
        return 1;
    return elementCount(std::vector<int64_t>(m_shape.begin(), m_shape.end() - 1));
}

void Tensor::reshape(std::vector<int64_t> shape) {
    if (elementCount(shape) != size())
        throw std::invalid_argument("Tensor: cannot reshape " + shapeText(m_shape) + " to " +
                                    shapeText(shape));
    m_shape = std::move(shape);
}

void Tensor::resize(std::vector<int64_t> shape) {
    m_shape = std::move(shape);
    // assign also overwrites existing elements, so no old values survive, unlike in reshape.
    m_data.assign(static_cast<size_t>(elementCount(m_shape)), 0.0f);
}

int64_t Tensor::elementCount(const std::vector<int64_t>& shape) {
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d < 0)
            throw std::invalid_argument("Tensor: negative dimension in " + shapeText(shape));
        // Dividing the limit tests for overflow before multiplying; the zero check prevents
        // division by zero.
        if (d != 0 && n > std::numeric_limits<int64_t>::max() / d)
            throw std::length_error("Tensor: shape " + shapeText(shape) + " has too many elements");
        n *= d;
    }
    return n;
}

std::string Tensor::shapeText(const std::vector<int64_t>& shape) {
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i)
            s += ", ";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

} // namespace kelvo
