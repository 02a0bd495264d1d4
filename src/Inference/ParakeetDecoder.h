#pragma once

#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetToken.h"
#include "Inference/Tensor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

class AbortFlag;

// Greedy TDT decoding: the prediction network (embedding + LSTM stack), the joint network and the
// token-and-duration rule.
//
// At frame t the joint scores tokens 0..blank and the durations; the best token is emitted unless it
// is blank (then the prediction network state is kept), and t advances by the best duration — by 1
// when a blank came with duration 0, and by 1 when this frame has already produced the maximum number
// of symbols. Encoder frames may arrive in several consecutive pieces (chunked encoding); the state,
// including a jump beyond the end of a piece, carries over.
class ParakeetDecoder {
public:
    explicit ParakeetDecoder(std::shared_ptr<const ParakeetModel> model);

    // Forgets everything decoded: fresh prediction state, frame 0.
    void reset();
    // Pieces allowed to be emitted (1 = allowed); empty = all. Blank is always allowed.
    void setAllowed(std::vector<uint8_t> allowed) { m_allowed = std::move(allowed); }

    // Decodes the next encoder frames [n × width]. Checks `abort` every few steps.
    void decode(const Tensor& encoded, const AbortFlag* abort = nullptr);
    // The same in two halves: the joint network's projection of encoder frames [n × width] →
    // [n × joint width] (all the decoder needs of them; smaller to keep), then decoding of those.
    Tensor project(const Tensor& encoded) const;
    void decodeProjected(const Tensor& projected, const AbortFlag* abort = nullptr);

    const std::vector<ParakeetToken>& tokens() const { return m_tokens; }
    std::vector<int32_t> tokenIds() const;
    int64_t steps() const { return m_steps; }                 // joint evaluations
    int64_t zeroDurationSteps() const { return m_zeroSteps; } // of which predicted duration 0
    int64_t framesSeen() const { return m_framesSeen; }

private:
    void predict(int32_t token); // candidate state from the committed state and `token`

    std::shared_ptr<const ParakeetModel> m_model;
    std::vector<uint8_t> m_allowed;
    // Committed LSTM state per layer and the candidate after feeding the last emitted token.
    std::vector<std::vector<float>> m_h, m_c, m_candH, m_candC;
    std::vector<float> m_predProj; // joint.pred(candidate output) + bias
    int64_t m_time = 0;            // global frame index of the next step
    int64_t m_framesSeen = 0;      // frames received so far
    int32_t m_symbolsOnFrame = 0;
    std::vector<ParakeetToken> m_tokens;
    int64_t m_steps = 0;
    int64_t m_zeroSteps = 0;
};

} // namespace kelvo
