#include "Inference/WhisperModel.h"

#include "Inference/AbortFlag.h"
#include "Inference/Kernels.h"
#include "Inference/MatMul.h"
#include "Inference/ModelError.h"
#include "Inference/ModelFile.h"
#include "Inference/QuantizedGemm.h"
#include "Inference/Tensor.h"
#include "Inference/ThreadPool.h"
#include "Inference/WeightMatrix.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperSpecialTokens.h"
#include "Inference/WhisperTokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

namespace {

// Below this many activation rows a product reads the stored weights directly; from it on the matrix is
// converted to float32 and multiplied with BLAS.
constexpr int64_t kBlasRows = 8;
constexpr float kLayerNormEps = 1e-5f;

struct Linear {
    WeightMatrix weight;
    Tensor bias; // empty when the layer has none
};

struct Norm {
    Tensor weight;
    Tensor bias;
};

struct Attention {
    Linear query, key, value, out; // the key has no bias
};

struct EncoderLayer {
    Norm attnNorm;
    Attention attn;
    Norm mlpNorm;
    Linear fc1, fc2;
};

struct DecoderLayer {
    Norm attnNorm;
    Attention attn;
    Norm crossNorm;
    Attention cross;
    Norm mlpNorm;
    Linear fc1, fc2;
};

void layerNorm(const float* x, int64_t rows, int64_t width, const Norm& norm, float* y) {
    kernels::layerNorm(x, y, rows, width, norm.weight.data(), norm.bias.data(), kLayerNormEps);
}

void gelu(float* x, int64_t n, ThreadPool& pool) {
    pool.parallelFor(
        n, [x](int64_t begin, int64_t end) { kernels::gelu(x + begin, end - begin); }, 4096);
}

// Output features of a product are handed to the threads in whole units of this many.
constexpr int64_t kColumnUnit = 16;
// Attention scores are computed for this many queries at a time per thread: the block of scores
// (1.5 MB for a 30 s window) stays in the last-level cache between the two products and the softmax,
// and the products are still tall enough for sgemm to run at full speed (at 64 rows they run at about
// two thirds of it).
constexpr int64_t kQueryBlock = 256;

// While one exists, OpenBLAS runs single-threaded: the products of this model split their work over
// the thread pool themselves, which lets every thread convert its own share of the weights and finish
// its own output (bias, GELU) while it is still in cache, and keeps OpenBLAS's spinning worker threads
// from competing with the pool for the cores.
class SingleThreadedBlas {
public:
    SingleThreadedBlas() : m_saved(matmul::blasThreads()) {
        if (m_saved != 1)
            matmul::setBlasThreads(1);
    }
    ~SingleThreadedBlas() {
        if (m_saved != 1)
            matmul::setBlasThreads(m_saved);
    }
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

private:
    int m_saved;
};

// Runs body(first, last) on the pool for ranges of the output features [0, out), one range per thread.
template <typename Body>
void splitColumns(ThreadPool& pool, int64_t out, const Body& body) {
    pool.parallelFor((out + kColumnUnit - 1) / kColumnUnit, [&](int64_t begin, int64_t end) {
        body(begin * kColumnUnit, std::min(out, end * kColumnUnit));
    });
}

// Conv1d weights {out, in, 3} rearranged as one {out, in} matrix per tap: [tap][out][in].
Tensor tapMajor(const Tensor& weight, int64_t out, int64_t in) {
    Tensor taps({3, out, in});
    for (int64_t o = 0; o < out; ++o)
        for (int64_t c = 0; c < in; ++c)
            for (int64_t tap = 0; tap < 3; ++tap)
                taps[(tap * out + o) * in + c] = weight[(o * in + c) * 3 + tap];
    return taps;
}

// What the model allocates besides the mapped weights: float copies of the small tensors, the per-window
// state (encoder output, cross-attention keys and values, self-attention caches) and the largest
// activations and scratch of an encoder pass.
int64_t estimatedWorkingBytes(const WhisperModel::Dimensions& d) {
    const int64_t w = d.audioState, ctx = d.audioContext, mlp = 4 * w;
    const int64_t floats = 3 * w * (d.mels + w)                      // conv weights, as float
                           + (ctx + d.textContext) * w               // positional embeddings
                           + (d.audioLayers + d.textLayers) * 16 * w // norms and biases
                           + ctx * w                                 // encoder output
                           + d.textLayers * 2 * ctx * w              // cross-attention keys, values
                           + d.textLayers * 2 * d.textContext * w    // self-attention caches
                           + mlp * w                                 // converted weight scratch
                           + 2 * WhisperLogMel::windowFrames * w     // convolution activations
                           + 4 * ctx * mlp;                          // encoder activations
    return floats * 4;
}

// Whisper large-v3-turbo, or a small model of the same architecture (the tests' random models); any
// other header is refused before anything is allocated for it.
void checkSupportedShape(const ModelFile& file, const WhisperModel::Dimensions& d) {
    const bool isTurbo = d.vocabulary == 51866 && d.audioState == 1280 && d.audioHeads == 20 &&
                         d.audioLayers == 32 && d.textContext == 448 && d.textHeads == 20 &&
                         d.textLayers == 4 && d.mels == 128;
    const bool isSmall = d.audioState <= 256 && d.audioHeads <= 16 && d.audioLayers <= 4 &&
                         d.textContext <= 448 && d.textHeads <= 16 && d.textLayers <= 4 && d.mels <= 128;
    if (!isTurbo && !isSmall)
        file.refuse("the model's dimensions (width " + std::to_string(d.audioState) + ", " +
                    std::to_string(d.audioLayers) + " encoder and " + std::to_string(d.textLayers) +
                    " decoder layers, text context " + std::to_string(d.textContext) +
                    ") are not those of Whisper large-v3-turbo, the only Whisper model this app runs");
    constexpr int64_t kMaxWorkingBytes = int64_t{2} << 30;
    if (estimatedWorkingBytes(d) > kMaxWorkingBytes)
        file.refuse("the model would need " + std::to_string(estimatedWorkingBytes(d) >> 20) +
                    " MB of working memory, more than this app allows (" +
                    std::to_string(kMaxWorkingBytes >> 20) + " MB)");
}

// Refuses blocks beyond the header's layer counts: every tensor present must be one the header accounts
// for.
void checkLayersPresent(const ModelFile& file, const WhisperModel::Dimensions& d) {
    for (const TensorInfo& t : file.tensors()) {
        for (const auto& [prefix, layers] :
             {std::pair<std::string_view, int32_t>{"encoder.blocks.", d.audioLayers},
              {"decoder.blocks.", d.textLayers}}) {
            if (t.name.compare(0, prefix.size(), prefix) != 0)
                continue;
            int64_t index = 0;
            size_t i = prefix.size();
            while (i < t.name.size() && t.name[i] >= '0' && t.name[i] <= '9' && index <= layers)
                index = index * 10 + (t.name[i++] - '0');
            if (index >= layers)
                file.fail("tensor '" + t.name + "' belongs to a block beyond the header's " +
                          std::to_string(layers));
        }
    }
}

} // namespace

struct WhisperModel::Impl {
    ModelFile file;
    ThreadPool& pool;
    Dimensions dims;
    std::optional<WhisperSpecialTokens> special;
    std::optional<WhisperTokenizer> tokenizer;
    std::optional<WhisperLogMel> mel;
    const AbortFlag* abort = nullptr;

    // Encoder weights.
    Tensor conv1Weight, conv1Bias, conv2Weight, conv2Bias; // conv weights as [tap][out][in]
    Tensor encoderPositions;                               // [audio context × state]
    std::vector<EncoderLayer> encoderLayers;
    Norm encoderNorm;
    // Decoder weights.
    WeightMatrix tokenEmbedding; // [vocabulary × state]
    Tensor decoderPositions;     // [text context × state]
    std::vector<DecoderLayer> decoderLayers;
    Norm decoderNorm;

    // Per-window state.
    bool encoded = false;
    int64_t positions = 0; // audio positions of the encoded window (the audio context, or fewer)
    Tensor encoderOut;     // [positions × state]
    // Per decoder layer, [heads × head width × positions] (room for the whole audio context): each
    // head's keys (values) transposed, so that a query reads them as a few long contiguous rows.
    std::vector<Tensor> crossK, crossV;
    std::vector<Tensor> selfK, selfV; // per decoder layer, [text context × state]
    int64_t cacheLength = 0;

    std::vector<float> weightScratch;

    Impl(const std::string& path, ThreadPool& p) : file(path), pool(p) { load(); }

    void load();
    Tensor vector(const std::string& name, int64_t n) const;
    Linear linearLayer(const std::string& name, int64_t out, int64_t in, bool bias) const;
    Norm norm(const std::string& name, int64_t width) const;
    Attention attention(const std::string& name, int64_t width) const;

    void linear(const Linear& layer, const float* x, int64_t rows, float* y, bool accumulate,
                bool applyGelu = false);
    void convolutions(const float* melWindow, int64_t ctx, float* out);
    void attend(const float* q, int64_t rows, const float* k, const float* v, int64_t length,
                int64_t causalStart, int64_t width, int64_t heads, float* out, bool transposedKeys = false);
    void encode(std::span<const float> melWindow, int64_t ctx);
    void decode(std::span<const int32_t> tokens, std::span<float> logits, bool allRows);
    void checkAbort() const { AbortFlag::check(abort); }
};

Tensor WhisperModel::Impl::vector(const std::string& name, int64_t n) const {
    const TensorInfo& info = file.tensor(name);
    if (info.elementCount() != n)
        file.failTensor(name, "expected " + std::to_string(n) + " values, found " +
                                  std::to_string(info.elementCount()));
    Tensor t = file.loadFloat(info);
    t.reshape({n});
    return t;
}

Linear WhisperModel::Impl::linearLayer(const std::string& name, int64_t out, int64_t in, bool bias) const {
    Linear l;
    const TensorInfo& weight = file.tensor(name + ".weight", {out, in});
    file.checkBytes(weight);
    l.weight = WeightMatrix::view(weight);
    if (bias)
        l.bias = vector(name + ".bias", out);
    return l;
}

Norm WhisperModel::Impl::norm(const std::string& name, int64_t width) const {
    return {vector(name + ".weight", width), vector(name + ".bias", width)};
}

Attention WhisperModel::Impl::attention(const std::string& name, int64_t width) const {
    return {linearLayer(name + ".query", width, width, true), linearLayer(name + ".key", width, width, false),
            linearLayer(name + ".value", width, width, true), linearLayer(name + ".out", width, width, true)};
}

void WhisperModel::Impl::load() {
    file.expectMagic();
    dims.vocabulary = file.readInt32InRange("vocabulary size", 1, 1 << 20);
    dims.audioContext = file.readInt32InRange("audio context", 1, 1 << 16);
    dims.audioState = file.readInt32InRange("audio width", 1, 1 << 16);
    dims.audioHeads = file.readInt32InRange("audio heads", 1, 1024);
    dims.audioLayers = file.readInt32InRange("audio layers", 1, 1024);
    dims.textContext = file.readInt32InRange("text context", 1, 1 << 16);
    dims.textState = file.readInt32InRange("text width", 1, 1 << 16);
    dims.textHeads = file.readInt32InRange("text heads", 1, 1024);
    dims.textLayers = file.readInt32InRange("text layers", 1, 1024);
    dims.mels = file.readInt32InRange("mel count", 1, 1024);
    dims.fileType = file.readInt32("file type");
    if (dims.audioState % dims.audioHeads != 0 || dims.textState % dims.textHeads != 0)
        file.fail("the model width is not a multiple of its number of attention heads");
    if (dims.audioState != dims.textState)
        file.fail("encoder and decoder widths differ (" + std::to_string(dims.audioState) + " and " +
                  std::to_string(dims.textState) + "); no Whisper model has that");
    if (dims.audioContext * 2 != WhisperLogMel::windowFrames)
        file.fail("the audio context is " + std::to_string(dims.audioContext) +
                  " frames; Whisper models take 30 s windows of 1500");
    checkSupportedShape(file, dims);
    special = WhisperSpecialTokens::forVocabulary(dims.vocabulary);
    if (!special)
        file.fail("vocabulary of " + std::to_string(dims.vocabulary) +
                  " tokens is not a multilingual Whisper vocabulary (English-only models are not supported)");

    const int32_t filterMels = file.readInt32InRange("mel filter count", 1, 1024);
    const int32_t filterBins = file.readInt32InRange("mel filter length", 1, 4096);
    if (filterMels != dims.mels || filterBins != WhisperLogMel::bins)
        file.fail("mel filters are " + std::to_string(filterMels) + " × " + std::to_string(filterBins) +
                  ", expected " + std::to_string(dims.mels) + " × " + std::to_string(WhisperLogMel::bins));
    mel.emplace(
        file.readFloats(static_cast<size_t>(filterMels) * static_cast<size_t>(filterBins), "mel filters"),
        filterMels);

    const int32_t count = file.readInt32InRange("vocabulary length", 256, special->endOfText);
    std::vector<std::string> vocabulary;
    vocabulary.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        vocabulary.push_back(file.readString("token " + std::to_string(i), 1024));
    try {
        tokenizer.emplace(std::move(vocabulary));
    } catch (const std::exception& e) {
        file.fail(e.what());
    }

    file.readTensorDirectory();
    file.checkQuantizationVersion(dims.fileType);
    checkLayersPresent(file, dims);
    const int64_t w = dims.audioState;
    const int64_t mlp = 4 * w;
    conv1Weight = tapMajor(file.loadFloat("encoder.conv1.weight", {w, dims.mels, 3}), w, dims.mels);
    conv1Bias = vector("encoder.conv1.bias", w);
    conv2Weight = tapMajor(file.loadFloat("encoder.conv2.weight", {w, w, 3}), w, w);
    conv2Bias = vector("encoder.conv2.bias", w);
    encoderPositions = file.loadFloat("encoder.positional_embedding", {dims.audioContext, w});
    for (int32_t l = 0; l < dims.audioLayers; ++l) {
        const std::string p = "encoder.blocks." + std::to_string(l) + ".";
        encoderLayers.push_back({norm(p + "attn_ln", w), attention(p + "attn", w), norm(p + "mlp_ln", w),
                                 linearLayer(p + "mlp.0", mlp, w, true),
                                 linearLayer(p + "mlp.2", w, mlp, true)});
    }
    encoderNorm = norm("encoder.ln_post", w);

    const TensorInfo& embedding = file.tensor("decoder.token_embedding.weight", {dims.vocabulary, w});
    file.checkBytes(embedding);
    tokenEmbedding = WeightMatrix::view(embedding);
    decoderPositions = file.loadFloat("decoder.positional_embedding", {dims.textContext, w});
    for (int32_t l = 0; l < dims.textLayers; ++l) {
        const std::string p = "decoder.blocks." + std::to_string(l) + ".";
        decoderLayers.push_back({norm(p + "attn_ln", w), attention(p + "attn", w),
                                 norm(p + "cross_attn_ln", w), attention(p + "cross_attn", w),
                                 norm(p + "mlp_ln", w), linearLayer(p + "mlp.0", mlp, w, true),
                                 linearLayer(p + "mlp.2", w, mlp, true)});
    }
    decoderNorm = norm("decoder.ln", w);

    for (int32_t l = 0; l < dims.textLayers; ++l) {
        const int64_t dh = w / dims.textHeads;
        crossK.emplace_back(std::vector<int64_t>{dims.textHeads, dh, dims.audioContext});
        crossV.emplace_back(std::vector<int64_t>{dims.textHeads, dh, dims.audioContext});
        selfK.emplace_back(std::vector<int64_t>{dims.textContext, w});
        selfV.emplace_back(std::vector<int64_t>{dims.textContext, w});
    }
}

void WhisperModel::Impl::linear(const Linear& layer, const float* x, int64_t rows, float* y, bool accumulate,
                                bool applyGelu) {
    const WeightMatrix& W = layer.weight;
    const float* bias = layer.bias.empty() ? nullptr : layer.bias.data();
    const int64_t out = W.rows();
    const int64_t in = W.cols();
    if (qgemm::supports(W.type()) && !WeightMatrix::floatProductsForced()) {
        // 8-bit products: activations quantised per block of 32, integer sums; decoder steps read
        // each weight row in place.
        const qgemm::Output output{.accumulate = accumulate, .gelu = applyGelu};
        if (rows >= kBlasRows)
            qgemm::multiply(W.type(), W.rowData(0), W.rowBytes(), out, in, x, rows, y, bias, output, pool);
        else
            qgemm::multiplyFewRows(W.type(), W.rowData(0), W.rowBytes(), out, in, x, rows, y, bias, output,
                                   pool);
        return;
    }
    if (rows >= kBlasRows) {
        // Each thread converts its own output features' weights to float32 and multiplies them.
        weightScratch.resize(static_cast<size_t>(out * in));
        float* weights = weightScratch.data();
        splitColumns(pool, out, [&](int64_t first, int64_t last) {
            const int64_t cols = last - first;
            W.toFloat(first, last - first, weights + first * in);
            // A bias goes in first, so that the product adds to it (no separate zeroing pass).
            if (bias && !accumulate) {
                for (int64_t r = 0; r < rows; ++r)
                    std::copy(bias + first, bias + last, y + r * out + first);
            }
            matmul::gemm(false, true, rows, cols, in, 1.0f, x, in, weights + first * in, in,
                         accumulate || bias ? 1.0f : 0.0f, y + first, out);
            if (!(bias && accumulate) && !applyGelu)
                return;
            for (int64_t r = 0; r < rows; ++r) {
                float* row = y + r * out + first;
                if (bias && accumulate)
                    kernels::add(row, bias + first, row, cols);
                if (applyGelu)
                    kernels::gelu(row, cols);
            }
        });
        return;
    }
    if (!accumulate) {
        W.multiplyDirect(x, rows, y, bias);
        if (applyGelu)
            gelu(y, rows * out, pool);
        return;
    }
    std::vector<float> tmp(static_cast<size_t>(rows * out));
    W.multiplyDirect(x, rows, tmp.data(), bias);
    if (applyGelu)
        gelu(tmp.data(), rows * out, pool);
    for (size_t i = 0; i < tmp.size(); ++i)
        y[i] += tmp[i];
}

// Multi-head attention of `rows` queries over `length` keys and values (all [· × width], heads side by
// side; with transposedKeys, keys and values are [heads × head width × length] instead). With
// causalStart ≥ 0, query i sees keys 0 … causalStart + i only.
void WhisperModel::Impl::attend(const float* q, int64_t rows, const float* k, const float* v, int64_t length,
                                int64_t causalStart, int64_t width, int64_t heads, float* out,
                                bool transposedKeys) {
    const int64_t dh = width / heads;
    const auto scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(dh)));
    auto visible = [&](int64_t i) {
        return causalStart < 0 ? length : std::min(length, causalStart + i + 1);
    };
    // Where head h's keys (values) start, and the stride between keys in the row-major layout.
    const int64_t headOffset = transposedKeys ? dh * length : dh;
    if (rows >= kBlasRows) {
        // Threads take whole heads; each works through its queries a block at a time.
        pool.parallelFor(heads, [&](int64_t begin, int64_t end) {
            std::vector<float> scores(static_cast<size_t>(std::min(rows, kQueryBlock) * length));
            for (int64_t h = begin; h < end; ++h) {
                const float* kh = k + h * headOffset;
                const float* vh = v + h * headOffset;
                for (int64_t i0 = 0; i0 < rows; i0 += kQueryBlock) {
                    const int64_t m = std::min(kQueryBlock, rows - i0);
                    const int64_t keys = visible(i0 + m - 1); // the most any query of the block sees
                    const float* qi = q + i0 * width + h * dh;
                    if (transposedKeys)
                        matmul::gemm(false, false, m, keys, dh, scale, qi, width, kh, length, 0.0f,
                                     scores.data(), length);
                    else
                        matmul::gemm(false, true, m, keys, dh, scale, qi, width, kh, width, 0.0f,
                                     scores.data(), length);
                    for (int64_t i = 0; i < m; ++i) {
                        float* row = scores.data() + i * length;
                        const int64_t n = visible(i0 + i);
                        kernels::softmaxRows(row, 1, n);
                        std::fill(row + n, row + keys, 0.0f);
                    }
                    float* oi = out + i0 * width + h * dh;
                    if (transposedKeys)
                        matmul::gemm(false, true, m, dh, keys, 1.0f, scores.data(), length, vh, length, 0.0f,
                                     oi, width);
                    else
                        matmul::gemm(false, false, m, dh, keys, 1.0f, scores.data(), length, vh, width, 0.0f,
                                     oi, width);
                }
            }
        });
        return;
    }
    pool.parallelFor(heads, [&](int64_t begin, int64_t end) {
        std::vector<float> row(static_cast<size_t>(length));
        for (int64_t h = begin; h < end; ++h) {
            const float* kh = k + h * headOffset;
            const float* vh = v + h * headOffset;
            for (int64_t i = 0; i < rows; ++i) {
                const float* qi = q + i * width + h * dh;
                float* oi = out + i * width + h * dh;
                const int64_t n = visible(i);
                if (transposedKeys) {
                    // Long contiguous rows: scores as a sum of key rows, outputs as dot products.
                    std::fill(row.begin(), row.begin() + n, 0.0f);
                    for (int64_t c = 0; c < dh; ++c)
                        kernels::addScaled(row.data(), kh + c * length, qi[c] * scale, n);
                    kernels::softmaxRows(row.data(), 1, n);
                    for (int64_t c = 0; c < dh; ++c)
                        oi[c] = kernels::dot(row.data(), vh + c * length, n);
                    continue;
                }
                for (int64_t j = 0; j < n; ++j)
                    row[static_cast<size_t>(j)] = kernels::dot(qi, kh + j * width, dh) * scale;
                kernels::softmaxRows(row.data(), 1, n);
                std::fill(oi, oi + dh, 0.0f);
                for (int64_t j = 0; j < n; ++j)
                    kernels::addScaled(oi, vh + j * width, row[static_cast<size_t>(j)], dh);
            }
        }
    });
}

// The two convolutions of the front end, each as three products (one per tap) on shifted views of its
// input, so no unfolded copy of the input is needed:
//   conv1 (kernel 3, padding 1): hidden[t] = b1 + Σ_tap W1[tap] · mel[·, t + tap − 1], GELU
//   conv2 (kernel 3, stride 2, padding 1): out[t] = b2 + Σ_tap W2[tap] · hidden[2t + tap − 1], GELU
// then the positional embedding is added. Rows whose input would fall in the padding get no product for
// that tap. Only the first 2·ctx mel frames are read (frames beyond them count as padding), giving ctx
// rows; `out` is [ctx × width].
void WhisperModel::Impl::convolutions(const float* melWindow, int64_t ctx, float* out) {
    const int64_t stride = WhisperLogMel::windowFrames; // between the mel rows of the window
    const int64_t frames = 2 * ctx;
    const int64_t mels = dims.mels;
    const int64_t w = dims.audioState;
    std::vector<float> hidden(static_cast<size_t>(frames * w));
    splitColumns(pool, w, [&](int64_t first, int64_t last) {
        const int64_t cols = last - first;
        for (int64_t t = 0; t < frames; ++t)
            std::copy(conv1Bias.data() + first, conv1Bias.data() + last, hidden.data() + t * w + first);
        for (int64_t tap = 0; tap < 3; ++tap) {
            const int64_t t0 = tap == 0 ? 1 : 0;               // first frame whose input is not padding
            const int64_t t1 = tap == 2 ? frames - 1 : frames; // one past the last
            // A[t][c] = mel[c][t + tap − 1]: the mel window read transposed.
            matmul::gemm(true, true, t1 - t0, cols, mels, 1.0f, melWindow + t0 + tap - 1, stride,
                         conv1Weight.data() + (tap * w + first) * mels, mels, 1.0f,
                         hidden.data() + t0 * w + first, w);
        }
        for (int64_t t = 0; t < frames; ++t)
            kernels::gelu(hidden.data() + t * w + first, cols);
    });
    checkAbort();
    splitColumns(pool, w, [&](int64_t first, int64_t last) {
        const int64_t cols = last - first;
        for (int64_t t = 0; t < ctx; ++t)
            std::copy(conv2Bias.data() + first, conv2Bias.data() + last, out + t * w + first);
        for (int64_t tap = 0; tap < 3; ++tap) {
            const int64_t t0 = tap == 0 ? 1 : 0; // hidden row 2t − 1 exists from t = 1 on
            // A[t] = hidden[2t + tap − 1]: every second row.
            matmul::gemm(false, true, ctx - t0, cols, w, 1.0f, hidden.data() + (2 * t0 + tap - 1) * w, 2 * w,
                         conv2Weight.data() + (tap * w + first) * w, w, 1.0f, out + t0 * w + first, w);
        }
        for (int64_t t = 0; t < ctx; ++t) {
            float* row = out + t * w + first;
            kernels::gelu(row, cols);
            kernels::add(row, encoderPositions.row(t) + first, row, cols);
        }
    });
}

void WhisperModel::Impl::encode(std::span<const float> melWindow, int64_t ctx) {
    const int64_t frames = WhisperLogMel::windowFrames;
    const int64_t mels = dims.mels;
    if (static_cast<int64_t>(melWindow.size()) != mels * frames)
        throw std::invalid_argument("Whisper encoder: expected a log-mel window of " + std::to_string(mels) +
                                    " × 3000 values, got " + std::to_string(melWindow.size()));
    if (ctx < 1 || ctx > dims.audioContext)
        throw std::invalid_argument("Whisper encoder: " + std::to_string(ctx) +
                                    " audio positions requested, the model has 1 to " +
                                    std::to_string(dims.audioContext));
    encoded = false;
    positions = 0;
    const int64_t w = dims.audioState;

    const SingleThreadedBlas serialBlas;
    encoderOut = Tensor({ctx, w});
    float* x = encoderOut.data();
    convolutions(melWindow.data(), ctx, x);
    checkAbort();

    std::vector<float> normed(static_cast<size_t>(ctx * w));
    std::vector<float> q(static_cast<size_t>(ctx * w)), k(q.size()), v(q.size()), attn(q.size());
    std::vector<float> mlp(static_cast<size_t>(ctx * 4 * w));
    auto normRows = [&](const Norm& n) {
        pool.parallelFor(
            ctx, [&](int64_t b, int64_t e) { layerNorm(x + b * w, e - b, w, n, normed.data() + b * w); });
    };
    for (const EncoderLayer& layer : encoderLayers) {
        checkAbort();
        normRows(layer.attnNorm);
        linear(layer.attn.query, normed.data(), ctx, q.data(), false);
        linear(layer.attn.key, normed.data(), ctx, k.data(), false);
        linear(layer.attn.value, normed.data(), ctx, v.data(), false);
        attend(q.data(), ctx, k.data(), v.data(), ctx, -1, w, dims.audioHeads, attn.data());
        linear(layer.attn.out, attn.data(), ctx, x, true);
        normRows(layer.mlpNorm);
        linear(layer.fc1, normed.data(), ctx, mlp.data(), false, true);
        linear(layer.fc2, mlp.data(), ctx, x, true);
    }
    normRows(encoderNorm);
    std::copy(normed.begin(), normed.end(), x);

    // Keys and values of the cross-attention, the same for every token of this window.
    // [audio context × width] → [width × audio context], which is [heads × head width × audio context].
    auto transposeHeads = [&](const float* rows, float* transposed) {
        pool.parallelFor(w, [&](int64_t begin, int64_t end) {
            for (int64_t hc = begin; hc < end; ++hc) { // head × channel: one row of the result
                float* dst = transposed + hc * ctx;
                for (int64_t t = 0; t < ctx; ++t)
                    dst[t] = rows[t * w + hc];
            }
        });
    };
    for (size_t l = 0; l < decoderLayers.size(); ++l) {
        checkAbort();
        linear(decoderLayers[l].cross.key, x, ctx, q.data(), false);
        transposeHeads(q.data(), crossK[l].data());
        linear(decoderLayers[l].cross.value, x, ctx, q.data(), false);
        transposeHeads(q.data(), crossV[l].data());
    }
    cacheLength = 0;
    positions = ctx;
    encoded = true;
}

void WhisperModel::Impl::decode(std::span<const int32_t> tokens, std::span<float> logits, bool allRows) {
    if (!encoded)
        throw std::logic_error("Whisper decoder: no window has been encoded");
    const auto n = static_cast<int64_t>(tokens.size());
    const int64_t w = dims.textState;
    const int64_t vocab = dims.vocabulary;
    if (n == 0)
        throw std::invalid_argument("Whisper decoder: no tokens to decode");
    if (cacheLength + n > dims.textContext)
        throw std::out_of_range("Whisper decoder: the text context of " + std::to_string(dims.textContext) +
                                " tokens is full");
    if (static_cast<int64_t>(logits.size()) != (allRows ? n : 1) * vocab)
        throw std::invalid_argument("Whisper decoder: the logits buffer has the wrong size");
    for (int32_t t : tokens) {
        if (t < 0 || t >= vocab)
            throw std::out_of_range("Whisper decoder: token " + std::to_string(t) +
                                    " is outside the vocabulary");
    }
    checkAbort();

    const SingleThreadedBlas serialBlas;
    const int64_t start = cacheLength;
    std::vector<float> x(static_cast<size_t>(n * w));
    for (int64_t i = 0; i < n; ++i) {
        float* row = x.data() + i * w;
        tokenEmbedding.toFloat(tokens[static_cast<size_t>(i)], 1, row);
        const float* pos = decoderPositions.row(start + i);
        for (int64_t c = 0; c < w; ++c)
            row[c] += pos[c];
    }

    std::vector<float> normed(x.size()), q(x.size()), attn(x.size());
    std::vector<float> mlp(static_cast<size_t>(n * 4 * w));
    for (size_t l = 0; l < decoderLayers.size(); ++l) {
        const DecoderLayer& layer = decoderLayers[l];
        layerNorm(x.data(), n, w, layer.attnNorm, normed.data());
        linear(layer.attn.query, normed.data(), n, q.data(), false);
        linear(layer.attn.key, normed.data(), n, selfK[l].row(start), false);
        linear(layer.attn.value, normed.data(), n, selfV[l].row(start), false);
        attend(q.data(), n, selfK[l].data(), selfV[l].data(), start + n, start, w, dims.textHeads,
               attn.data());
        linear(layer.attn.out, attn.data(), n, x.data(), true);

        layerNorm(x.data(), n, w, layer.crossNorm, normed.data());
        linear(layer.cross.query, normed.data(), n, q.data(), false);
        attend(q.data(), n, crossK[l].data(), crossV[l].data(), positions, -1, w, dims.textHeads, attn.data(),
               true);
        linear(layer.cross.out, attn.data(), n, x.data(), true);

        layerNorm(x.data(), n, w, layer.mlpNorm, normed.data());
        linear(layer.fc1, normed.data(), n, mlp.data(), false, true);
        linear(layer.fc2, mlp.data(), n, x.data(), true);
        checkAbort();
    }
    cacheLength += n;

    const int64_t outRows = allRows ? n : 1;
    const float* last = x.data() + (n - outRows) * w;
    layerNorm(last, outRows, w, decoderNorm, normed.data());
    // Logits through the tied token embedding.
    linear(Linear{tokenEmbedding, {}}, normed.data(), outRows, logits.data(), false);
}

WhisperModel::WhisperModel(const std::string& path) : WhisperModel(path, ThreadPool::shared()) {}

WhisperModel::WhisperModel(const std::string& path, ThreadPool& pool)
    : m_d(std::make_unique<Impl>(path, pool)) {}

WhisperModel::~WhisperModel() = default;

const WhisperModel::Dimensions& WhisperModel::dimensions() const {
    return m_d->dims;
}
const WhisperTokenizer& WhisperModel::tokenizer() const {
    return *m_d->tokenizer;
}
const WhisperLogMel& WhisperModel::logMel() const {
    return *m_d->mel;
}
const WhisperSpecialTokens& WhisperModel::specialTokens() const {
    return *m_d->special;
}
void WhisperModel::setAbortFlag(const AbortFlag* flag) {
    m_d->abort = flag;
}
int32_t WhisperModel::vocabularySize() const {
    return m_d->dims.vocabulary;
}
int32_t WhisperModel::textContext() const {
    return m_d->dims.textContext;
}
int32_t WhisperModel::audioContext() const {
    return m_d->dims.audioContext;
}
void WhisperModel::encode(std::span<const float> mel, int32_t positions) {
    m_d->encode(mel, positions);
}
void WhisperModel::encode(std::span<const float> mel) {
    m_d->encode(mel, m_d->dims.audioContext);
}
void WhisperModel::resetDecoder() {
    m_d->cacheLength = 0;
}
void WhisperModel::decode(std::span<const int32_t> tokens, std::span<float> logits) {
    m_d->decode(tokens, logits, false);
}
void WhisperModel::decodeAll(std::span<const int32_t> tokens, std::span<float> logits) {
    m_d->decode(tokens, logits, true);
}
const Tensor& WhisperModel::encoderOutput() const {
    return m_d->encoderOut;
}

} // namespace kelvo
