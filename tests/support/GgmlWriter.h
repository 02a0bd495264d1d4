#pragma once

#include "Inference/GgmlType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::test {

// Builds a ggml model container in memory, field by field, for tests: the same layout the runtime
// reads (int32 magic, hyper-parameters, preamble, tensors with dims innermost first).
class GgmlWriter {
public:
    void int32(int32_t v);
    void uint32(uint32_t v);
    void floats(const std::vector<float>& v);
    void string(const std::string& s); // int32 length + bytes
    void raw(const void* data, size_t bytes);
    // A tensor of the given shape (outermost first) encoded as `type` (F32, F16, Q8_0, Q5_0, Q4_0).
    void tensor(const std::string& name, const std::vector<int64_t>& shape, GgmlType type,
                const std::vector<float>& values);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t>& bytes() { return m_bytes; }
    void save(const std::string& path) const; // throws std::runtime_error on failure

    // Values as the runtime will read them back after encoding as `type` (rounding included).
    static std::vector<float> roundTrip(GgmlType type, const std::vector<float>& values);
    static std::vector<uint8_t> encode(GgmlType type, const std::vector<float>& values);

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace kelvo::test
