#pragma once

#include "AI/LLMError.h"

#include <optional>
#include <utility>
#include <variant>

namespace kelvo {

// The outcome of a network operation: a value or an LLMError.
template <typename T>
class LLMResult {
public:
    // An outcome that never arrived counts as cancelled (needed by QCoro::waitFor and containers).
    LLMResult() : m_state(std::in_place_index<1>, LLMError::cancelled()) {}
    LLMResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    LLMResult(LLMError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const LLMError& error() const { return std::get<1>(m_state); }
    // The error, or nothing on success.
    std::optional<LLMError> errorIfAny() const {
        return ok() ? std::nullopt : std::optional<LLMError>(error());
    }

private:
    std::variant<T, LLMError> m_state;
};

} // namespace kelvo
