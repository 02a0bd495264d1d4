#pragma once

#include <stdexcept>
#include <string>

namespace kelvo {

// A model file could not be used. The message always names the file and, where one is involved, the
// tensor.
//  - damaged: unreadable, truncated, inconsistent or of an impossible layout; a fresh copy may help;
//  - unsupported: a well-formed file this runtime does not run (another model's dimensions, an old
//    quantisation format, an incomplete vocabulary); fetching the same file again cannot help.
class ModelError : public std::runtime_error {
public:
    enum class Kind { damaged, unsupported };

    explicit ModelError(const std::string& message, Kind kind = Kind::damaged)
        : std::runtime_error(message), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace kelvo
