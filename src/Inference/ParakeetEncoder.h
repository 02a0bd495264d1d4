#pragma once

#include "Inference/ParakeetModel.h"
#include "Inference/Tensor.h"

#include <memory>

namespace kelvo {

class AbortFlag;

// The FastConformer encoder of a Parakeet model: convolutional subsampling (8× in time), then the
// conformer layers (half feed-forward, relative-position self-attention, convolution module, half
// feed-forward, layer norm). Works on one stretch of features at a time; attention spans the whole
// stretch, so callers cut long audio into chunks (ParakeetRecognizer does).
class ParakeetEncoder {
public:
    explicit ParakeetEncoder(std::shared_ptr<const ParakeetModel> model);

    // features [frames × mels] → subsampled [encoderFrames × width] (after pre_encode.out).
    Tensor subsample(const Tensor& features) const;
    // features [frames × mels] → encoder output [encoderFrames × width]. Checks `abort` between layers.
    Tensor encode(const Tensor& features, const AbortFlag* abort = nullptr) const;
    // One conformer layer, in place on x [T × width].
    void layer(int index, Tensor& x) const;

    // Relative positional table: 2T-1 rows for positions T-1 … -(T-1), sin/cos interleaved.
    static Tensor relativePositions(int64_t T, int64_t width);

private:
    void selfAttention(const ParakeetModel::Layer& L, const Tensor& x, Tensor& out) const;

    std::shared_ptr<const ParakeetModel> m_model;
};

} // namespace kelvo
