/*
 * Serialises model fields into one growing byte buffer that save() writes out unchanged. Callers
 * must add fields in file order, since nothing is reordered or patched afterwards. tensor() writes
 * a header and then the output of encode(), which has its own packers for half floats and the 4-
 * and 5-bit blocks and uses the runtime's quantiser for Q8_0.
 */
#include "support/GgmlWriter.h"

#include "Inference/Dequantize.h"
#include "Inference/Half.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kelvo::test {

namespace {

void putHalf(std::vector<uint8_t>& out, float v) {
    const uint16_t h = half::fromFloat(v);
    out.push_back(static_cast<uint8_t>(h & 0xff));
    out.push_back(static_cast<uint8_t>(h >> 8));
}

// Straightforward block quantisers for 4- and 5-bit test data: scale from the largest magnitude.
void encodeQ4_0(const float* x, std::vector<uint8_t>& out) {
    float amax = 0;
    for (int j = 0; j < 32; ++j)
        amax = std::max(amax, std::fabs(x[j]));
    // The scale goes through half precision first, so the codes are computed with the very value a
    // reader will get. An all-zero block has d = 0; inv then stays 0 instead of dividing by zero,
    // and each code becomes 8, the zero point.
    const float d = half::toFloat(half::fromFloat(amax / 7.0f));
    const float inv = d > 0 ? 1.0f / d : 0.0f;
    putHalf(out, d);
    for (int j = 0; j < 16; ++j) {
        // Value j takes the low nibble and value j + 16 the high one. With d = 1, -3 becomes 5 and
        // 7 becomes 15. A block is 2 + 16 = 18 bytes.
        const int lo = std::clamp(static_cast<int>(std::lround(x[j] * inv)) + 8, 0, 15);
        const int hi = std::clamp(static_cast<int>(std::lround(x[j + 16] * inv)) + 8, 0, 15);
        out.push_back(static_cast<uint8_t>(lo | (hi << 4)));
    }
}

// Works like encodeQ4_0 with zero point 16 and codes 0 to 31. The low four bits are packed as
// nibbles and the fifth bits are gathered in qh, giving 2 + 4 + 16 = 22 bytes per block.
void encodeQ5_0(const float* x, std::vector<uint8_t>& out) {
    float amax = 0;
    for (int j = 0; j < 32; ++j)
        amax = std::max(amax, std::fabs(x[j]));
    const float d = half::toFloat(half::fromFloat(amax / 15.0f));
    const float inv = d > 0 ? 1.0f / d : 0.0f;
    putHalf(out, d);
    uint32_t qh = 0;
    uint8_t qs[16];
    for (int j = 0; j < 16; ++j) {
        const int lo = std::clamp(static_cast<int>(std::lround(x[j] * inv)) + 16, 0, 31);
        const int hi = std::clamp(static_cast<int>(std::lround(x[j + 16] * inv)) + 16, 0, 31);
        qs[j] = static_cast<uint8_t>((lo & 0x0f) | ((hi & 0x0f) << 4));
        // Bit j of qh belongs to value j. With d = 1, the value 5 has code 21: nibble 5 and a set
        // fifth bit.
        qh |= static_cast<uint32_t>((lo >> 4) & 1) << j;
        qh |= static_cast<uint32_t>((hi >> 4) & 1) << (j + 16);
    }
    // The fifth bits go out lowest byte first and must come before the nibbles.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(qh >> (8 * k)));
    out.insert(out.end(), qs, qs + 16);
}

} // namespace

void GgmlWriter::raw(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + bytes);
}

void GgmlWriter::int32(int32_t v) {
    raw(&v, 4);
}
void GgmlWriter::uint32(uint32_t v) {
    raw(&v, 4);
}
void GgmlWriter::floats(const std::vector<float>& v) {
    raw(v.data(), v.size() * 4);
}

void GgmlWriter::string(const std::string& s) {
    int32(static_cast<int32_t>(s.size()));
    raw(s.data(), s.size());
}

std::vector<uint8_t> GgmlWriter::encode(GgmlType type, const std::vector<float>& values) {
    std::vector<uint8_t> out;
    switch (type) {
    case GgmlType::F32:
        out.resize(values.size() * 4);
        std::memcpy(out.data(), values.data(), out.size());
        break;
    case GgmlType::F16:
        for (float v : values)
            putHalf(out, v);
        break;
    case GgmlType::Q8_0:
        out.resize(ggml::rowBytes(GgmlType::Q8_0, static_cast<int64_t>(values.size())));
        ggml::quantizeQ8_0(values.data(), out.data(), static_cast<int64_t>(values.size()));
        break;
    case GgmlType::Q4_0:
        // Only full blocks of 32 are encoded: 40 values give one block and the last 8 are left
        // out, so pass a multiple of 32.
        for (size_t i = 0; i + 32 <= values.size(); i += 32)
            encodeQ4_0(values.data() + i, out);
        break;
    case GgmlType::Q5_0:
        for (size_t i = 0; i + 32 <= values.size(); i += 32)
            encodeQ5_0(values.data() + i, out);
        break;
    default:
        throw std::invalid_argument("GgmlWriter: unsupported type");
    }
    return out;
}

std::vector<float> GgmlWriter::roundTrip(GgmlType type, const std::vector<float>& values) {
    const std::vector<uint8_t> enc = encode(type, values);
    std::vector<float> back(values.size());
    // Decoding uses the runtime's own toFloat(), so tests can compare against exactly what
    // encode() stored.
    ggml::toFloat(type, enc.data(), back.data(), static_cast<int64_t>(values.size()));
    return back;
}

void GgmlWriter::tensor(const std::string& name, const std::vector<int64_t>& shape, GgmlType type,
                        const std::vector<float>& values) {
    int32(static_cast<int32_t>(shape.size()));
    int32(static_cast<int32_t>(name.size()));
    int32(static_cast<int32_t>(type));
    // The shape is written back to front: {2, 3} is stored as 3, then 2.
    for (auto it = shape.rbegin(); it != shape.rend(); ++it)
        int32(static_cast<int32_t>(*it));
    raw(name.data(), name.size());
    const std::vector<uint8_t> enc = encode(type, values);
    raw(enc.data(), enc.size());
}

void GgmlWriter::save(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    // A failed open also leaves the stream in an error state, so this check covers it too.
    if (!f)
        throw std::runtime_error("GgmlWriter: cannot write " + path);
}

} // namespace kelvo::test
