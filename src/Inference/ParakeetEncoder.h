#pragma once

#include "Inference/ParakeetModel.h"
#include "Inference/Tensor.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kelvo {

class AbortFlag;

// The FastConformer encoder of a Parakeet model: convolutional subsampling (8× in time), then the
// conformer layers (half feed-forward, relative-position self-attention, convolution module, half
// feed-forward, layer norm). Works on one stretch of features at a time; attention spans the whole
// stretch, so callers cut long audio into chunks (ParakeetRecognizer does).
//
// The positional projections pe·W_pos of every layer depend only on the stretch length, so they are
// computed once for the longest stretch seen so far (up to kCachedPositions frames) and shared by
// later calls: a shorter stretch uses the middle rows of the longer table, which hold the same bits
// as a table of its own length would. Safe to use from several threads at once.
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
    // One row of that table: the encoding of `distance`.
    static void positionRow(int64_t distance, int64_t width, float* row);

    // Longest stretch (encoder frames) whose positional projections are kept between calls (30 s).
    static constexpr int64_t kCachedPositions = 375;
    // Distances projected together when the positional table is computed.
    static constexpr int64_t kPositionBlock = 64;

private:
    // pe·W_pos of each layer for positions T-1 … -(T-1); a stretch of t ≤ T frames uses the rows
    // from T - t on.
    struct Positions {
        int64_t T = 0;
        std::vector<Tensor> projected; // per layer: [2T-1 × width]
    };
    std::shared_ptr<const Positions> positionsFor(int64_t T, int onlyLayer = -1) const;
    std::shared_ptr<const Positions> computePositions(int64_t T, int onlyLayer) const;
    void layer(int index, Tensor& x, const Positions& positions) const;
    void selfAttention(const ParakeetModel::Layer& L, const Tensor& x, const Tensor& projected,
                       int64_t firstRow, Tensor& out) const;

    std::shared_ptr<const ParakeetModel> m_model;
    mutable std::mutex m_positionsMutex;
    mutable std::shared_ptr<const Positions> m_positions;
};

} // namespace kelvo
