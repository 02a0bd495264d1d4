/*
 * Generates a complete speech model file from a configuration and a seed, so that loaders and
 * inference can be tested without real weights. The header numbers, filterbank, window, durations
 * and vocabulary are gathered in one GgmlWriter buffer and flushed, then each tensor is drawn,
 * optionally adjusted, encoded and flushed in turn. All random values come from one generator in
 * call order, so adding, removing or reordering tensors changes the values of those that follow.
 * The same settings and seed give the same values again.
 */
#include "support/ParakeetModelWriter.h"

#include "support/GgmlWriter.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace kelvo::test {

namespace {

// A small xorshift generator, whose sequence depends on the seed alone and not on the standard
// library in use.
struct Random {
    uint64_t s;
    // The seed alters only the low 32 bits of the constant, so the state cannot become zero, a
    // value xorshift would never leave.
    explicit Random(unsigned seed) : s(0x9e3779b97f4a7c15ull ^ seed) {}
    float uniform() { // [-1, 1)
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Takes the top 24 bits, which a float holds exactly, and divides by 2^23: 0 gives -1, and
        // the largest value, 16777215, gives just under 1.
        return static_cast<float>((s >> 40) & 0xffffff) / 8388608.0f - 1.0f;
    }
};

} // namespace

// Fields not set here keep the defaults of ParakeetConfig. The width has to stay divisible by the
// heads (64 / 4 = 16), since the position biases are shaped by that quotient.
ParakeetConfig ParakeetModelWriter::tiny() {
    ParakeetConfig c;
    c.vocabularySize = 64;
    c.width = 64;
    c.heads = 4;
    c.layers = 2;
    c.subsamplingChannels = 16;
    c.predictionWidth = 32;
    return c;
}

ParakeetConfig ParakeetModelWriter::real() {
    return ParakeetConfig{};
}

void ParakeetModelWriter::write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("ParakeetModelWriter: cannot write " + path);
    Random rng(seed);
    const ParakeetConfig& c = config;
    GgmlWriter w;
    // Empties the buffer after each write, so memory use is bounded by the largest tensor and not
    // by the model. A failed write leaves the stream in its error state, which the check at the
    // end picks up.
    auto flush = [&] {
        out.write(reinterpret_cast<const char*>(w.bytes().data()),
                  static_cast<std::streamsize>(w.bytes().size()));
        w.bytes().clear();
    };
    w.uint32(0x67676d6c);
    // These values carry no names in the file, so their order is part of the format.
    for (int32_t v : {c.vocabularySize, c.audioContext, c.width, c.heads, c.layers, c.mels, c.fileType,
                      c.fftSize, c.subsampling, c.subsamplingChannels, c.convKernel, c.predictionWidth,
                      c.predictionLayers, c.durationCount, c.maxSymbolsPerFrame})
        w.int32(v);
    // Triangular filters spread over the spectrum.
    const int bins = c.fftSize / 2 + 1;
    std::vector<float> fb(static_cast<size_t>(c.mels * bins), 0.0f);
    for (int m = 0; m < c.mels; ++m) {
        // Centres are evenly spaced strictly between bin 1 and bin bins - 2. With 257 bins and 128
        // filters the step is 254 / 129, about 1.97.
        const double centre = 1.0 + (bins - 3.0) * (m + 1.0) / (c.mels + 1.0);
        // Never less than one bin, and widened by 1.5 below, so neighbours overlap and each filter
        // has a non-zero value at the bin nearest its centre.
        const double halfWidth = std::max(1.0, (bins - 3.0) / (c.mels + 1.0));
        for (int k = 0; k < bins; ++k)
            fb[static_cast<size_t>(m * bins + k)] =
                static_cast<float>(std::max(0.0, 1.0 - std::fabs(k - centre) / (halfWidth * 1.5)) * 0.01);
    }
    w.int32(c.mels);
    w.int32(bins);
    w.floats(fb);
    // A symmetric Hann window: dividing by 399 and not 400 brings both the first and the last
    // sample to zero.
    std::vector<float> window(400);
    for (int i = 0; i < 400; ++i)
        window[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / 399.0));
    w.int32(400);
    w.floats(window);
    for (int d = 0; d < c.durationCount; ++d)
        w.uint32(static_cast<uint32_t>(d));
    // Custom pieces set this count, while the header and the tensor shapes use vocabularySize, so
    // the two should be equal.
    w.int32(pieces.empty() ? c.vocabularySize : static_cast<int32_t>(pieces.size()));
    for (const std::string& p : pieces)
        w.string(p);
    // Every third piece starts with the word-boundary mark, and from 26 on the index keeps pieces
    // distinct: 1 gives "b", 26 gives "a26", 27 gives "▁b27".
    for (int i = 0; i < (pieces.empty() ? c.vocabularySize : 0); ++i) {
        std::string p = (i % 3 == 0 ? "\xE2\x96\x81" : "") + std::string(1, static_cast<char>('a' + i % 26));
        if (i >= 26)
            p += std::to_string(i);
        w.string(p);
    }
    flush();

    enum Kind { Matrix, Weight, Bias, Norm, Var };
    // Draws, adjusts and writes one tensor. Shapes list the output dimension first, and an empty
    // shape gives a product of 1, so a scalar holds one value.
    auto tensor = [&](const std::string& name, std::vector<int64_t> shape, Kind kind, GgmlType storedAs) {
        int64_t n = 1;
        for (int64_t d : shape)
            n *= d;
        std::vector<float> v(static_cast<size_t>(n));
        // Inputs per output: {256, 64} gives 64, so weights stay within 1.7 / 8, about 0.21. The
        // factor 1.7 roughly cancels the 1/√3 deviation of the uniform draw, which keeps
        // activations at a steady scale through the layers.
        const float fanIn = shape.size() >= 2 ? static_cast<float>(n / shape[0]) : 1.0f;
        for (float& x : v) {
            switch (kind) {
            case Matrix:
            case Weight:
                x = rng.uniform() * 1.7f / std::sqrt(fanIn);
                break;
            case Bias:
                x = rng.uniform() * 0.1f;
                break;
            case Norm:
                x = 1.0f + rng.uniform() * 0.1f;
                break;
            case Var:
                // Between 0.5 and 1.5, so a variance is always positive.
                x = 1.0f + rng.uniform() * 0.5f;
                break;
            }
        }
        // Runs after the draw, so changing one tensor leaves the random values of the others as
        // they were.
        if (adjust)
            adjust(name, v);
        w.tensor(name, shape, storedAs, v);
        flush();
    };
    const GgmlType M = matrixType, F = GgmlType::F32;
    const int64_t D = c.width, C = c.subsamplingChannels, H = c.predictionWidth, V = c.vocabularySize;
    const std::string pre = "encoder.pre_encode.";
    tensor(pre + "conv.0.weight", {C, 1, 3, 3}, Weight, F);
    tensor(pre + "conv.0.bias", {1, C, 1, 1}, Bias, F);
    // Each depthwise convolution (one 3x3 filter per channel) is paired with the 1x1 convolution
    // that mixes the channels: 2 with 3, 5 with 6.
    for (const char* dw : {"2", "5"}) {
        const std::string pw = dw[0] == '2' ? "3" : "6";
        tensor(pre + "conv." + dw + ".weight", {C, 1, 3, 3}, Weight, F);
        tensor(pre + "conv." + dw + ".bias", {1, C, 1, 1}, Bias, F);
        tensor(pre + "conv." + pw + ".weight", {C, C, 1, 1}, Weight, F);
        tensor(pre + "conv." + pw + ".bias", {1, C, 1, 1}, Bias, F);
    }
    tensor(pre + "out.weight", {D, C * c.subsampledMels()}, Matrix, M);
    tensor(pre + "out.bias", {D}, Bias, F);
    for (int l = 0; l < c.layers; ++l) {
        const std::string p = "encoder.layers." + std::to_string(l) + ".";
        for (const char* norm :
             {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
            tensor(p + norm + ".weight", {D}, Norm, F);
            tensor(p + norm + ".bias", {D}, Bias, F);
        }
        for (const char* ff : {"feed_forward1", "feed_forward2"}) {
            tensor(p + ff + ".linear1.weight", {4 * D, D}, Matrix, M);
            tensor(p + ff + ".linear2.weight", {D, 4 * D}, Matrix, M);
        }
        tensor(p + "conv.pointwise_conv1.weight", {2 * D, D}, Matrix, M);
        tensor(p + "conv.depthwise_conv.weight", {D, c.convKernel}, Weight, F);
        tensor(p + "conv.batch_norm.weight", {D}, Norm, F);
        tensor(p + "conv.batch_norm.bias", {D}, Bias, F);
        tensor(p + "conv.batch_norm.running_mean", {D}, Bias, F);
        tensor(p + "conv.batch_norm.running_var", {D}, Var, F);
        tensor(p + "conv.batch_norm.num_batches_tracked", {}, Bias, F);
        tensor(p + "conv.pointwise_conv2.weight", {D, D}, Matrix, M);
        tensor(p + "self_attn.pos_bias_u", {c.heads, D / c.heads}, Bias, F);
        tensor(p + "self_attn.pos_bias_v", {c.heads, D / c.heads}, Bias, F);
        for (const char* lin : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            tensor(p + "self_attn." + lin + ".weight", {D, D}, Matrix, M);
    }
    // One row more than the vocabulary, for the transducer's blank symbol.
    tensor("decoder.prediction.embed.weight", {V + 1, H}, Matrix, M);
    for (int l = 0; l < c.predictionLayers; ++l) {
        const std::string s = std::to_string(l);
        // The factor 4 stacks the weights of the four LSTM gates in one matrix.
        tensor("decoder.prediction.dec_rnn.lstm.weight_ih_l" + s, {4 * H, H}, Matrix, M);
        tensor("decoder.prediction.dec_rnn.lstm.weight_hh_l" + s, {4 * H, H}, Matrix, M);
        tensor("decoder.prediction.dec_rnn.lstm.bias_h_l" + s, {4 * H}, Bias, F);
    }
    tensor("joint.enc.weight", {H, D}, Matrix, M);
    tensor("joint.enc.bias", {H}, Bias, F);
    tensor("joint.pred.weight", {H, H}, Matrix, M);
    tensor("joint.pred.bias", {H}, Bias, F);
    // Token scores, blank and duration scores share one output: with 64 tokens and 5 durations
    // that is 70 rows.
    tensor("joint.joint_net.2.weight", {V + 1 + c.durationCount, H}, Matrix, M);
    tensor("joint.joint_net.2.bias", {V + 1 + c.durationCount}, Bias, F);
    // Closing writes out what the stream still buffers, so a full disk shows up in the check that
    // follows.
    out.close();
    if (!out)
        throw std::runtime_error("ParakeetModelWriter: cannot write " + path);
}

} // namespace kelvo::test
