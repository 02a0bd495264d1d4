/*
 * Turns encoder frames into timed tokens with a loop that scores one frame at a time and jumps
 * ahead by the predicted duration. project maps frames into the joint space, and decodeProjected
 * adds to them the vector in m_predProj, which predict refreshes after each emitted token. Pieces
 * must arrive in order, because m_time and m_framesSeen count frames from the last reset.
 */
#include "Inference/ParakeetDecoder.h"

#include "Inference/AbortFlag.h"
#include "Inference/Kernels.h"

#include <algorithm>
#include <limits>

namespace kelvo {

ParakeetDecoder::ParakeetDecoder(std::shared_ptr<const ParakeetModel> model) : m_model(std::move(model)) {
    reset();
}

void ParakeetDecoder::reset() {
    const ParakeetConfig& cfg = m_model->config();
    const size_t H = static_cast<size_t>(cfg.predictionWidth);
    const size_t layers = m_model->predictor().lstm.size();
    m_h.assign(layers, std::vector<float>(H, 0.0f));
    m_c = m_h;
    m_time = 0;
    m_framesSeen = 0;
    m_symbolsOnFrame = 0;
    m_tokens.clear();
    m_steps = 0;
    m_zeroSteps = 0;
    // Feeding blank stands for the start of the text and fills m_predProj, so the first frame can
    // be scored. It needs the zeroed states above, and its result stays a candidate until a token
    // is emitted.
    predict(cfg.blank());
}

std::vector<int32_t> ParakeetDecoder::tokenIds() const {
    std::vector<int32_t> ids;
    ids.reserve(m_tokens.size());
    for (const auto& t : m_tokens)
        ids.push_back(t.id);
    return ids;
}

void ParakeetDecoder::predict(int32_t token) {
    const auto& p = m_model->predictor();
    const int64_t H = m_model->config().predictionWidth;
    std::vector<float> x(static_cast<size_t>(H));
    p.embed.toFloat(token, 1, x.data());
    // lstmCell updates its state arguments in place, so it works on copies; m_h and m_c stay as
    // they were until decodeProjected commits the candidate.
    m_candH = m_h;
    m_candC = m_c;
    std::vector<float> gates(static_cast<size_t>(4 * H)), rec(static_cast<size_t>(4 * H));
    for (size_t l = 0; l < p.lstm.size(); ++l) {
        const auto& L = p.lstm[l];
        L.ih.multiply(x.data(), 1, gates.data(), L.bias.data());
        L.hh.multiply(m_h[l].data(), 1, rec.data());
        kernels::add(gates.data(), rec.data(), gates.data(), 4 * H);
        kernels::lstmCell(gates.data(), m_candH[l].data(), m_candC[l].data(), H,
                          kernels::LstmGateOrder::IFOG);
        x = m_candH[l];
    }
    m_predProj.resize(static_cast<size_t>(p.jointPred.rows()));
    p.jointPred.multiply(x.data(), 1, m_predProj.data(), p.jointPredB.data());
}

void ParakeetDecoder::decode(const Tensor& encoded, const AbortFlag* abort) {
    decodeProjected(project(encoded), abort);
}

Tensor ParakeetDecoder::project(const Tensor& encoded) const {
    const auto& p = m_model->predictor();
    const int64_t n = encoded.rows();
    Tensor projected({n, p.jointEnc.rows()});
    if (n > 0)
        p.jointEnc.multiply(encoded.data(), n, projected.data(), p.jointEncB.data());
    return projected;
}

void ParakeetDecoder::decodeProjected(const Tensor& encProj, const AbortFlag* abort) {
    const ParakeetConfig& cfg = m_model->config();
    const auto& p = m_model->predictor();
    const int64_t n = encProj.rows();
    const int64_t first = m_framesSeen;
    m_framesSeen += n;
    if (n == 0)
        return;
    const int64_t J = p.jointEnc.rows();
    const int32_t blank = cfg.blank();
    const int64_t outputs = p.jointOut.rows();

    std::vector<float> hidden(static_cast<size_t>(J)), logits(static_cast<size_t>(outputs));
    const auto& durations = m_model->durations();
    while (m_time < m_framesSeen) {
        if ((m_steps & 63) == 0)
            AbortFlag::check(abort);
        // m_time can lie past the start of this piece: if a piece of 10 frames ended with a jump
        // from 8 to 12, the next has first = 10 and starts at row 2.
        const float* e = encProj.row(m_time - first);
        for (int64_t j = 0; j < J; ++j)
            hidden[static_cast<size_t>(j)] = std::max(0.0f, e[j] + m_predProj[static_cast<size_t>(j)]);
        p.jointOut.multiply(hidden.data(), 1, logits.data(), p.jointOutB.data());
        if (!m_allowed.empty())
            for (int32_t k = 0; k < blank && k < static_cast<int32_t>(m_allowed.size()); ++k)
                if (!m_allowed[static_cast<size_t>(k)])
                    logits[static_cast<size_t>(k)] = -std::numeric_limits<float>::infinity();
        const auto token = static_cast<int32_t>(kernels::argmax(logits.data(), blank + 1));
        // The duration scores follow blank in the same output row.
        const int64_t durIndex = kernels::argmax(logits.data() + blank + 1, cfg.durationCount);
        int32_t duration = durations[static_cast<size_t>(durIndex)];
        ++m_steps;
        if (duration == 0)
            ++m_zeroSteps;
        if (token != blank) {
            m_tokens.push_back({token, m_time, duration});
            // Commit before predict, which starts from m_h and m_c; the other way round the
            // previous token would be missing from the state.
            m_h = m_candH;
            m_c = m_candC;
            predict(token);
            ++m_symbolsOnFrame;
        } else if (duration == 0) {
            // A blank changes no state, so staying on the frame would repeat the same scores
            // forever.
            duration = 1;
        }
        if (duration == 0 && m_symbolsOnFrame >= cfg.maxSymbolsPerFrame)
            duration = 1;
        if (duration > 0)
            m_symbolsOnFrame = 0;
        m_time += duration;
    }
}

} // namespace kelvo
