#pragma once

#include "Inference/ModelFile.h"
#include "Inference/ParakeetConfig.h"
#include "Inference/Tensor.h"
#include "Inference/WeightMatrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

// A Parakeet TDT model loaded from a ggml container: hyper-parameters, front-end tables, vocabulary
// and every weight, checked against the hyper-parameters (a damaged or mismatched file gives a
// ModelError naming the file and tensor).
//
// Large matrices stay in the file's mapping in their stored type (WeightMatrix views); small
// tensors are converted to float32. Batch-norm is folded into the depthwise convolution at load.
class ParakeetModel {
public:
    struct Layer {
        Tensor normFF1W, normFF1B, normAttW, normAttB, normConvW, normConvB, normFF2W, normFF2B, normOutW,
            normOutB;
        WeightMatrix ff1Up, ff1Down, ff2Up, ff2Down;
        WeightMatrix pointwise1, pointwise2;
        Tensor depthwiseW, depthwiseB; // {width, kernel}, {width}; batch norm folded in
        WeightMatrix q, k, v, out, pos;
        Tensor posBiasU, posBiasV; // {heads, width/heads}
    };
    struct Subsampling {
        Tensor conv0W, conv0B;         // {C, 1, 3, 3}
        Tensor dw1W, dw1B, pw1W, pw1B; // {C, 1, 3, 3}, {C, C, 1, 1}
        Tensor dw2W, dw2B, pw2W, pw2B;
        WeightMatrix outW; // {width, C · subsampledMels}
        Tensor outB;
    };
    struct Lstm {
        WeightMatrix ih, hh; // {4·H, H}, gate blocks i, f, o, g
        Tensor bias;         // {4·H}: bias_ih + bias_hh
    };
    struct Predictor {
        WeightMatrix embed; // {vocabulary + 1, H}; the blank row starts decoding
        std::vector<Lstm> lstm;
        WeightMatrix jointEnc, jointPred, jointOut;
        Tensor jointEncB, jointPredB, jointOutB;
    };

    // Opens and checks the file. Throws ModelError: damaged for a broken file, unsupported for a
    // well-formed one this runtime does not run (dimensions other than Parakeet TDT 0.6B v3's or the
    // tests' small ones, an old quantisation format, a vocabulary with fewer pieces than outputs).
    static std::shared_ptr<ParakeetModel> load(const std::string& path);

    // Writes a copy of `sourcePath` in which every large 2-D weight is stored as q8_0 (same header
    // with the file type of a q8_0 file, same preamble and names); written to a temporary file
    // beside `targetPath` and renamed into place. Throws ModelError when the source is unusable,
    // std::system_error when writing fails.
    static void writeQuantized(const std::string& sourcePath, const std::string& targetPath);

    // Whether the large matrices are stored as floats (an f16/f32 file, worth an 8-bit copy).
    bool hasFloatMatrices() const;

    const ParakeetConfig& config() const { return m_config; }
    const std::string& path() const { return m_file.path(); }
    const Tensor& filterbank() const { return m_filterbank; } // {mels, fftSize/2 + 1}
    const std::vector<float>& window() const { return m_window; }
    const std::vector<int32_t>& durations() const { return m_durations; }
    const std::vector<std::string>& pieces() const { return m_pieces; } // id → piece
    const Subsampling& subsampling() const { return m_sub; }
    const std::vector<Layer>& layers() const { return m_layers; }
    const Predictor& predictor() const { return m_pred; }
    // Bytes of weights held in the mapping (what the model costs in memory once touched).
    size_t weightBytes() const { return m_file.size(); }

    explicit ParakeetModel(ModelFile file);

private:
    void readHeader();
    void checkSupportedShape() const;
    void checkNoExtraLayers() const;
    void readWeights();

    ModelFile m_file;
    ParakeetConfig m_config;
    Tensor m_filterbank;
    std::vector<float> m_window;
    std::vector<int32_t> m_durations;
    std::vector<std::string> m_pieces;
    Subsampling m_sub;
    std::vector<Layer> m_layers;
    Predictor m_pred;
};

} // namespace kelvo
