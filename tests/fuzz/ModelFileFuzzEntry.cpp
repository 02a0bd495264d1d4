/*
 * Turns fuzz input into a file on disk and lets three model readers loose on it in turn. All
 * inputs share one scratch file, rewritten in full on each run, so the readers see only the
 * current bytes. A ModelError ends one reader's pass and the next still runs; any other standard
 * exception aborts the process.
 */
#include "ModelFileFuzzEntry.h"

#include "Inference/ModelError.h"
#include "Inference/ModelFile.h"
#include "Inference/ParakeetModel.h"
#include "Inference/WeightMatrix.h"
#include "Inference/WhisperModel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::fuzz {

namespace {

const std::string& scratchPath() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-fuzz-model-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        // mkstemp() fills in the pattern in place, so it then holds the real name. The descriptor
        // is closed because modelFile() reopens the file by path.
        if (fd >= 0)
            close(fd);
        return pattern;
    }();
    return path;
}

// Runs one reader; a ModelError is the expected failure, anything else a fault.
template <typename Read>
void expectLoadsOrModelError(const char* reader, Read read) {
    try {
        read();
    } catch (const ModelError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: unexpected %s\n", reader, e.what());
        std::abort();
    }
}

} // namespace

int modelFile(const uint8_t* data, size_t size) {
    if (size > kMaxModelFuzzBytes)
        return 0;
    const std::string& path = scratchPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    // A failed write drops the input, so disk trouble is not blamed on a reader.
    if (std::fclose(file) != 0 || !written)
        return 0;

    expectLoadsOrModelError("tensor table", [&] {
        ModelFile f(path);
        f.expectMagic();
        f.readTensorDirectory();
        f.checkQuantizationVersion(2007);
        for (const TensorInfo& t : f.tensors()) {
            const Tensor values = f.loadFloat(t);
            if (values.size() != t.elementCount())
                std::abort();
            if (t.shape.size() == 2) {
                f.checkBytes(t);
                const WeightMatrix m = WeightMatrix::view(t);
                std::vector<float> row(static_cast<size_t>(m.cols()));
                // Asks for the last row, the one nearest the end of the tensor's data, where a
                // wrong size would show.
                if (m.rows() > 0)
                    m.toFloat(m.rows() - 1, 1, row.data());
            }
        }
    });
    expectLoadsOrModelError("Parakeet", [&] { (void)ParakeetModel::load(path); });
    expectLoadsOrModelError("Whisper", [&] { const WhisperModel model(path); });
    return 0;
}

} // namespace kelvo::fuzz
