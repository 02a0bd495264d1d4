#include "Inference/ParakeetEncoder.h"

#include "Inference/AbortFlag.h"
#include "Inference/Kernels.h"
#include "Inference/MatMul.h"
#include "Inference/ThreadPool.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelvo {

namespace {

constexpr float kLayerNormEps = 1e-5f;

// Size after one stride-2 convolution, n / 2 rounded up: 5 gives 3 and 4 gives 2. Zero needs its
// own case, since (0 - 1) / 2 + 1 is 1 in C++.
int64_t halved(int64_t n) {
    return n <= 0 ? 0 : (n - 1) / 2 + 1;
}

// 3×3 convolution, stride 2, padding 1, of `channels` planes (H × W). Depthwise when inChannels ==
// channels (each output plane reads its own input plane); otherwise one shared input plane.
void conv3x3s2(const float* in, int64_t inPlanes, int64_t H, int64_t W, const float* w, const float* bias,
               int64_t channels, float* out) {
    const int64_t Ho = halved(H), Wo = halved(W);
    ThreadPool::shared().parallelFor(channels, [&](int64_t c0, int64_t c1) {
        for (int64_t c = c0; c < c1; ++c) {
            const float* plane = in + (inPlanes == 1 ? 0 : c) * H * W;
            const float* k = w + c * 9;
            float* o = out + c * Ho * Wo;
            // Row by row, each tap over the output columns whose input column lies inside the
            // plane: the same additions per output value as a per-value loop, without branches.
            for (int64_t i = 0; i < Ho; ++i) {
                float* row = o + i * Wo;
                std::fill(row, row + Wo, bias[c]);
                for (int64_t di = 0; di < 3; ++di) {
                    const int64_t y = 2 * i + di - 1;
                    if (y < 0 || y >= H)
                        continue;
                    const float* src = plane + y * W;
                    for (int64_t dj = 0; dj < 3; ++dj) {
                        // Input column 2j + dj - 1 must lie in [0, W).
                        const int64_t j0 = dj == 0 ? 1 : 0;
                        // With W = 5 and dj = 2 the bound is 2: j = 0 and 1 read columns 1 and 3,
                        // while j = 2 would read column 5, past the end of the row.
                        const int64_t j1 = std::min(Wo, (W - dj) / 2 + 1);
                        const float kv = k[di * 3 + dj];
                        for (int64_t j = j0; j < j1; ++j)
                            row[j] += kv * src[2 * j + dj - 1];
                    }
                }
            }
        }
    });
}

// 1×1 convolution over C planes of P pixels: out[c'] = bias[c'] + Σ_c W[c'][c]·in[c].
void pointwise(const float* in, int64_t C, int64_t P, const float* w, const float* bias, float* out) {
    // The gemm call adds to out (its second 1.0f scales what is already there), so the bias has to
    // be written first. in and out must be different buffers.
    for (int64_t c = 0; c < C; ++c)
        std::fill(out + c * P, out + (c + 1) * P, bias[c]);
    matmul::gemm(false, false, C, P, C, 1.0f, w, C, in, P, 1.0f, out, P);
}

void linearInto(const WeightMatrix& W, const Tensor& x, Tensor& y, const float* bias = nullptr) {
    y.resize({x.rows(), W.rows()});
    W.multiply(x.data(), x.rows(), y.data(), bias);
}

} // namespace

ParakeetEncoder::ParakeetEncoder(std::shared_ptr<const ParakeetModel> model) : m_model(std::move(model)) {}

void ParakeetEncoder::positionRow(int64_t distance, int64_t width, float* row) {
    const double p = static_cast<double>(distance);
    for (int64_t i = 0; 2 * i < width; ++i) {
        const double freq = std::pow(10000.0, -2.0 * static_cast<double>(i) / static_cast<double>(width));
        row[2 * i] = static_cast<float>(std::sin(p * freq));
        if (2 * i + 1 < width)
            row[2 * i + 1] = static_cast<float>(std::cos(p * freq));
    }
}

Tensor ParakeetEncoder::relativePositions(int64_t T, int64_t width) {
    Tensor pe({2 * T - 1, width});
    for (int64_t r = 0; r < 2 * T - 1; ++r)
        positionRow(T - 1 - r, width, pe.row(r));
    return pe;
}

Tensor ParakeetEncoder::subsample(const Tensor& features) const {
    const ParakeetConfig& cfg = m_model->config();
    const auto& s = m_model->subsampling();
    const int64_t T = features.rows(), F = features.cols(), C = cfg.subsamplingChannels;
    if (F != cfg.mels)
        throw std::invalid_argument("ParakeetEncoder: features have " + std::to_string(F) +
                                    " mel bins, the model " + std::to_string(cfg.mels));
    if (T == 0)
        return Tensor({0, cfg.width});
    // Each convolution halves both axes, rounding up: 20 frames become 10, 5 and 3, and 128 mels
    // become 64, 32 and 16.
    const int64_t T1 = halved(T), F1 = halved(F), T2 = halved(T1), F2 = halved(F1), T3 = halved(T2),
                  F3 = halved(F2);

    std::vector<float> a(static_cast<size_t>(C * T1 * F1));
    // Time is the plane's height and mel its width. The single input plane is read by each of the
    // C kernels; the later calls pass C planes, and pointwise then mixes the channels that the
    // depthwise step kept apart.
    conv3x3s2(features.data(), 1, T, F, s.conv0W.data(), s.conv0B.data(), C, a.data());
    kernels::relu(a.data(), static_cast<int64_t>(a.size()));

    std::vector<float> b(static_cast<size_t>(C * T2 * F2)), c(b.size());
    conv3x3s2(a.data(), C, T1, F1, s.dw1W.data(), s.dw1B.data(), C, b.data());
    pointwise(b.data(), C, T2 * F2, s.pw1W.data(), s.pw1B.data(), c.data());
    kernels::relu(c.data(), static_cast<int64_t>(c.size()));

    std::vector<float> d(static_cast<size_t>(C * T3 * F3)), e(d.size());
    conv3x3s2(c.data(), C, T2, F2, s.dw2W.data(), s.dw2B.data(), C, d.data());
    pointwise(d.data(), C, T3 * F3, s.pw2W.data(), s.pw2B.data(), e.data());
    kernels::relu(e.data(), static_cast<int64_t>(e.size()));

    // Flatten each time step channel-major: column c·F3 + f.
    Tensor flat({T3, C * F3});
    // e is ordered channel, time, mel, while outW takes one row per time step, so the first two
    // axes swap. With F3 = 16, channel 2, bin 3 lands in column 35.
    for (int64_t ch = 0; ch < C; ++ch)
        for (int64_t t = 0; t < T3; ++t)
            for (int64_t f = 0; f < F3; ++f)
                flat[t * C * F3 + ch * F3 + f] = e[static_cast<size_t>(ch * T3 * F3 + t * F3 + f)];
    Tensor out;
    linearInto(s.outW, flat, out, s.outB.data());
    return out;
}

std::shared_ptr<const ParakeetEncoder::Positions> ParakeetEncoder::computePositions(int64_t T,
                                                                                    int onlyLayer) const {
    auto positions = std::make_shared<Positions>();
    positions->T = T;
    const int64_t width = m_model->config().width;
    const auto& layers = m_model->layers();
    positions->projected.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
        if (onlyLayer < 0 || static_cast<size_t>(onlyLayer) == i)
            positions->projected[i].resize({2 * T - 1, width});
    // The projection runs over fixed blocks of kPositionBlock distances anchored at distance 0,
    // whatever T is: the row of a distance then comes out of the same product, with the same
    // shape, in a short table and in a long one. A product over all 2T-1 rows at once would let the
    // BLAS kernel's blocking (which follows the matrix shape and differs between CPUs and
    // OPENBLAS_CORETYPE settings) change the last bits of a row with the table's length, and the
    // table is shared by stretches of every length.
    const auto blockOf = [](int64_t d) {
        return d >= 0 ? d / kPositionBlock : -((-d + kPositionBlock - 1) / kPositionBlock);
    };
    Tensor pe({kPositionBlock, width});
    Tensor projected;
    for (int64_t block = blockOf(T - 1); block >= blockOf(-(T - 1)); --block) {
        // Rows in table order: the highest distance first.
        const int64_t top = block * kPositionBlock + kPositionBlock - 1;
        for (int64_t r = 0; r < kPositionBlock; ++r)
            positionRow(top - r, width, pe.row(r));
        const int64_t first = std::max<int64_t>(0, top - (T - 1));       // first block row in the table
        const int64_t last = std::min<int64_t>(kPositionBlock, top + T); // one past the last
        for (size_t i = 0; i < layers.size(); ++i) {
            if (onlyLayer >= 0 && static_cast<size_t>(onlyLayer) != i)
                continue;
            linearInto(layers[i].pos, pe, projected);
            Tensor& table = positions->projected[i];
            std::memcpy(table.row(T - 1 - (top - first)), projected.row(first),
                        static_cast<size_t>((last - first) * width) * sizeof(float));
        }
    }
    return positions;
}

std::shared_ptr<const ParakeetEncoder::Positions> ParakeetEncoder::positionsFor(int64_t T,
                                                                                int onlyLayer) const {
    if (T > kCachedPositions || onlyLayer >= 0)
        return computePositions(T, onlyLayer);
    std::lock_guard lock(m_positionsMutex);
    // T = 100 builds a table for 128 and T = 330 one for 375, the cap, which still covers T
    // because longer stretches have returned above.
    if (!m_positions || m_positions->T < T) {
        // Grow in steps so clips of slowly rising length do not recompute the table each time.
        m_positions = computePositions(std::min<int64_t>(kCachedPositions, (T + 63) / 64 * 64), -1);
    }
    return m_positions;
}

void ParakeetEncoder::selfAttention(const ParakeetModel::Layer& L, const Tensor& x, const Tensor& projected,
                                    int64_t firstRow, Tensor& out) const {
    const ParakeetConfig& cfg = m_model->config();
    const int64_t T = x.rows(), D = cfg.width, heads = cfg.heads, dk = D / heads;
    Tensor Q, K, V;
    linearInto(L.q, x, Q);
    linearInto(L.k, x, K);
    linearInto(L.v, x, V);
    const float* P = projected.row(firstRow);
    const float scale = 1.0f / std::sqrt(static_cast<float>(dk));
    Tensor ctx({T, D});
    // Heads are independent: each thread takes whole heads. Only the T·T positional scores the
    // relative shift keeps are computed: score(i, k) uses the positional row of distance i - k,
    // row T-1-i+k of the 2T-1 rows.
    ThreadPool::shared().parallelFor(heads, [&](int64_t h0, int64_t h1) {
        std::vector<float> qu(static_cast<size_t>(dk)), qv(qu.size()), scores(static_cast<size_t>(T));
        for (int64_t h = h0; h < h1; ++h) {
            const float* u = L.posBiasU.row(h);
            const float* v = L.posBiasV.row(h);
            for (int64_t i = 0; i < T; ++i) {
                const float* q = Q.row(i) + h * dk;
                for (int64_t j = 0; j < dk; ++j) {
                    qu[static_cast<size_t>(j)] = q[j] + u[j];
                    qv[static_cast<size_t>(j)] = q[j] + v[j];
                }
                // Moving k forward by one moves one row down and lowers the distance i - k by one:
                // for T = 3 and i = 2 the rows are 0, 1, 2 for distances 2, 1, 0.
                const float* positional = P + (T - 1 - i) * D + h * dk;
                for (int64_t k = 0; k < T; ++k)
                    scores[static_cast<size_t>(k)] = (kernels::dot(qu.data(), K.row(k) + h * dk, dk) +
                                                      kernels::dot(qv.data(), positional + k * D, dk)) *
                                                     scale;
                kernels::softmaxRows(scores.data(), 1, T);
                // Writes only this head's dk columns of row i, so threads share ctx without
                // locking.
                kernels::weightedSum(scores.data(), V.data() + h * dk, D, T, dk, ctx.row(i) + h * dk);
            }
        }
    });
    linearInto(L.out, ctx, out);
}

// Runs one layer on its own. The position table is built for this call alone, so going through the
// layers this way repeats work that encode does once.
void ParakeetEncoder::layer(int index, Tensor& x) const {
    if (x.rows() > 0)
        layer(index, x, *positionsFor(x.rows(), index));
}

void ParakeetEncoder::layer(int index, Tensor& x, const Positions& positions) const {
    const ParakeetConfig& cfg = m_model->config();
    const ParakeetModel::Layer& L = m_model->layers().at(static_cast<size_t>(index));
    const int64_t T = x.rows(), D = cfg.width;
    Tensor norm({T, D}), hidden, y;

    auto feedForward = [&](const Tensor& w, const Tensor& b, const WeightMatrix& up,
                           const WeightMatrix& down) {
        kernels::layerNorm(x.data(), norm.data(), T, D, w.data(), b.data(), kLayerNormEps);
        linearInto(up, norm, hidden);
        kernels::silu(hidden.data(), hidden.size());
        linearInto(down, hidden, y);
        kernels::addScaled(x.data(), y.data(), 0.5f, x.size());
    };

    feedForward(L.normFF1W, L.normFF1B, L.ff1Up, L.ff1Down);

    kernels::layerNorm(x.data(), norm.data(), T, D, L.normAttW.data(), L.normAttB.data(), kLayerNormEps);
    // Skips the outer rows of a longer table: with one built for 128 and T = 100 the first row is
    // 28, which holds position 127 - 28 = 99, that is T-1.
    selfAttention(L, norm, positions.projected.at(static_cast<size_t>(index)), positions.T - T, y);
    kernels::add(x.data(), y.data(), x.data(), x.size());

    kernels::layerNorm(x.data(), norm.data(), T, D, L.normConvW.data(), L.normConvB.data(), kLayerNormEps);
    // pointwise1 must give 2·D columns, which glu folds to D by using one half to gate the other.
    linearInto(L.pointwise1, norm, hidden);
    Tensor gated({T, D}), conv({T, D});
    kernels::glu(hidden.data(), gated.data(), T, D);
    // Padding of (kernel - 1) / 2 on both sides, 4 for a kernel of 9, keeps T rows, as the
    // residual add needs.
    kernels::depthwiseConv1d(gated.data(), conv.data(), T, D, L.depthwiseW.data(), L.depthwiseW.dim(1),
                             (L.depthwiseW.dim(1) - 1) / 2, L.depthwiseB.data());
    kernels::silu(conv.data(), conv.size());
    linearInto(L.pointwise2, conv, y);
    kernels::add(x.data(), y.data(), x.data(), x.size());

    feedForward(L.normFF2W, L.normFF2B, L.ff2Up, L.ff2Down);

    // No residual here: the normalised values replace x and are what the next layer gets.
    kernels::layerNorm(x.data(), x.data(), T, D, L.normOutW.data(), L.normOutB.data(), kLayerNormEps);
}

Tensor ParakeetEncoder::encode(const Tensor& features, const AbortFlag* abort) const {
    AbortFlag::check(abort);
    Tensor x = subsample(features);
    if (x.rows() == 0)
        return x;
    const auto positions = positionsFor(x.rows());
    for (int i = 0; i < m_model->config().layers; ++i) {
        AbortFlag::check(abort);
        layer(i, x, *positions);
    }
    return x;
}

} // namespace kelvo
