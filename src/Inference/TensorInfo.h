#pragma once

#include "Inference/GgmlType.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

// One entry of a model file's tensor directory. The data points into the file's mapping and stays
// valid as long as the ModelFile lives.
struct TensorInfo {
    std::string name;
    GgmlType type = GgmlType::F32;
    std::vector<int64_t> shape; // outermost first (the container stores dims innermost first)
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    size_t offset = 0; // byte offset of the data in the file

    int64_t elementCount() const; // checked: throws std::length_error past 64 bits
    int64_t cols() const { return shape.empty() ? 1 : shape.back(); }     // innermost dimension
    int64_t rows() const { return cols() ? elementCount() / cols() : 0; } // checked count
};

} // namespace kelvo
