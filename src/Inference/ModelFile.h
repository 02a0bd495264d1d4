#pragma once

#include "Inference/GgmlType.h"
#include "Inference/Tensor.h"
#include "Inference/TensorInfo.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Read-only view of a ggml model container (whisper.cpp layout), memory-mapped.
//
// The container is: int32 magic, int32 hyper-parameters, an engine-specific preamble, then tensors
// until the end of the file. Engines read the first three parts with the sequential read*() calls
// (each bounds-checked), then call readTensorDirectory() once. Every failure throws ModelError with
// a message naming the file (and the tensor, when one is involved); nothing here can read outside
// the mapping, whatever the file holds.
//
// Typical use:
//   ModelFile f(path);
//   f.expectMagic();
//   auto hp = f.readInt32s(11, "hyper-parameters");
//   auto filters = f.readFloats(n, "mel filters");
//   f.readTensorDirectory();
//   Tensor w = f.loadFloat("encoder.conv1.weight", {1280, 128, 3});
class ModelFile {
public:
    // Maps the file. Throws ModelError when it cannot be opened or mapped.
    explicit ModelFile(const std::string& path);
    ~ModelFile();
    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;
    ModelFile(ModelFile&& other) noexcept;
    ModelFile& operator=(ModelFile&& other) noexcept;

    const std::string& path() const { return m_path; }
    size_t size() const { return m_size; }
    const uint8_t* data() const { return m_data; }

    // ---- Sequential reading of the header and preamble ("what" names the field in errors) ----
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_size - m_pos; }
    void seek(size_t position);
    void expectMagic(uint32_t magic = ggml::kMagic);
    int32_t readInt32(std::string_view what);
    uint32_t readUInt32(std::string_view what);
    float readFloat(std::string_view what);
    // An int32 that must lie in [min, max].
    int32_t readInt32InRange(std::string_view what, int32_t min, int32_t max);
    std::vector<int32_t> readInt32s(size_t count, std::string_view what);
    std::vector<uint32_t> readUInt32s(size_t count, std::string_view what);
    std::vector<float> readFloats(size_t count, std::string_view what);
    // count raw bytes; returns a pointer into the mapping.
    const uint8_t* readBytes(size_t count, std::string_view what);
    // int32 length followed by that many bytes (length ≤ maxLength).
    std::string readString(std::string_view what, size_t maxLength = 4096);

    // ---- Tensor directory ----
    // Reads tensor headers from the current position to the end of the file. Checks: known type,
    // 0..4 dims, each dim in 1..2^31-1, element count ≤ 2^40 (each product checked before it is
    // formed), quantised rows a multiple of 32, name
    // 1..1024 bytes, unique names, data inside the file.
    void readTensorDirectory();
    const std::vector<TensorInfo>& tensors() const { return m_tensors; }
    const TensorInfo* find(std::string_view name) const;
    // The named tensor; throws ModelError ("…: tensor 'x' is missing") when absent.
    const TensorInfo& tensor(std::string_view name) const;
    // The named tensor, checked to have exactly this shape (outermost first).
    const TensorInfo& tensor(std::string_view name, const std::vector<int64_t>& shape) const;

    // Tensor data converted to float32 (any stored type); its bytes are checked first.
    Tensor loadFloat(const TensorInfo& info) const;
    Tensor loadFloat(std::string_view name) const { return loadFloat(tensor(name)); }
    Tensor loadFloat(std::string_view name, const std::vector<int64_t>& shape) const {
        return loadFloat(tensor(name, shape));
    }

    // Refuses a file whose quantised tensors use another quantisation version than this runtime's
    // (the header's file type / 1000; all-float file types 0 and 1 pass). Call after
    // readTensorDirectory(). Throws ModelError (unsupported).
    void checkQuantizationVersion(int32_t fileType) const;
    // Throws ModelError (damaged) when the tensor's bytes do not cover its shape or lie outside the
    // mapping. loadFloat() and the weight views rely on it.
    void checkBytes(const TensorInfo& info) const;

    // Throws ModelError "<path>: <message>" (damaged).
    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void failTensor(std::string_view tensor, const std::string& message) const;
    // Throws ModelError "<path>: <message>" (unsupported: well-formed, but not a model we run).
    [[noreturn]] void refuse(const std::string& message) const;

private:
    void close() noexcept;
    void need(size_t bytes, std::string_view what) const;
    void needElements(size_t count, size_t elementBytes, std::string_view what) const;

    std::string m_path;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    std::vector<TensorInfo> m_tensors;
    std::map<std::string, size_t, std::less<>> m_index;
};

} // namespace kelvo
