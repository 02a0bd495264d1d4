#pragma once

#include "Inference/GgmlType.h"
#include "Inference/ParakeetConfig.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvo::test {

// Writes a Parakeet TDT model file with random weights in the real container layout (header,
// filterbank, window, durations, vocabulary, tensors with the real names and shapes). Streams to
// disk, so models of the real dimensions can be written too.
struct ParakeetModelWriter {
    ParakeetConfig config = tiny();
    GgmlType matrixType = GgmlType::F32; // type of the 2-D weight matrices
    unsigned seed = 1;
    std::vector<std::string> pieces; // empty: generated ("▁a", "b", …)
    // Called for every tensor before it is written; may change its values.
    std::function<void(const std::string& name, std::vector<float>& values)> adjust;

    void write(const std::string& path) const; // throws std::runtime_error

    // Small dimensions for unit tests (width 64, 2 layers, 64 pieces, conv kernel 9).
    static ParakeetConfig tiny();
    // The dimensions of Parakeet TDT 0.6B v3.
    static ParakeetConfig real();
};

} // namespace kelvo::test
