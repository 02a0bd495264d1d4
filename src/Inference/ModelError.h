#pragma once

#include <stdexcept>
#include <string>

namespace kelvo {

// A model file could not be used: unreadable, damaged, truncated or of an unexpected layout.
// The message always names the file and, where one is involved, the tensor.
class ModelError : public std::runtime_error {
public:
    explicit ModelError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace kelvo
