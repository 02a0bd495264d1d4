/*
 * Writes a Whisper model file with random weights, for tests that need the right structure and
 * size but no meaningful output. Header, filterbank and vocabulary go out first, then the encoder
 * tensors, then those of the decoder. Small lambdas build on each other: attention, mlp and norm
 * name their parts and pass them to matrix and vector, which encode and flush. One generator feeds
 * all draws, so the order of the calls decides which values a tensor gets.
 */
#include "support/RandomWhisperModel.h"

#include "support/GgmlWriter.h"

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>

namespace kelvo::test {

RandomWhisperModel RandomWhisperModel::largeV3Turbo(GgmlType type) {
    RandomWhisperModel m;
    m.width = 1280;
    m.heads = 20;
    m.encoderLayers = 32;
    m.decoderLayers = 4;
    m.mels = 128;
    m.type = type;
    return m;
}

void RandomWhisperModel::write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    // Called after every tensor or small group, so that a large model never sits in memory as a
    // whole.
    auto flush = [&](GgmlWriter& w) {
        out.write(reinterpret_cast<const char*>(w.bytes().data()),
                  static_cast<std::streamsize>(w.bytes().size()));
        w.bytes().clear();
    };
    std::mt19937 rng(seed);
    const int32_t fileType = type == GgmlType::Q5_0 ? 2008 : type == GgmlType::Q8_0 ? 2007 : 1;

    GgmlWriter w;
    w.int32(0x67676d6c);
    // Width and heads appear twice because encoder and decoder each have their own entry; here
    // both get the same values. The 1500 has to match the rows of the encoder's positional
    // embedding below.
    for (int32_t v : {vocabulary, 1500, width, heads, encoderLayers, textContext, width, heads, decoderLayers,
                      mels, fileType})
        w.int32(v);
    // Triangular filters spread over the 201 bins.
    w.int32(mels);
    w.int32(201);
    std::vector<float> filters(static_cast<size_t>(mels) * 201, 0.0f);
    for (int32_t m = 0; m < mels; ++m) {
        // With 128 filters the centres are 198 / 129, about 1.53 bins apart. Each triangle reaches
        // 2 bins to either side, so neighbours overlap and no filter is empty.
        const double centre = 1.0 + 198.0 * (m + 1) / (mels + 1);
        for (int k = 0; k < 201; ++k)
            filters[static_cast<size_t>(m * 201 + k)] =
                static_cast<float>(std::max(0.0, 1.0 - std::abs(k - centre) / 2.0) * 0.02);
    }
    w.floats(filters);
    // The list has a fixed length, whatever vocabulary says: 256 single bytes and then 50001
    // numbered pieces.
    w.int32(50257);
    // The length argument matters for byte 0, which would otherwise end the string and give an
    // empty token.
    for (int b = 0; b < 256; ++b)
        w.string(std::string(1, static_cast<char>(b)));
    for (int i = 256; i < 50257; ++i)
        w.string(" piece" + std::to_string(i));
    flush(w);

    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto random = [&](size_t n, float scale) {
        std::vector<float> v(n);
        for (float& x : v)
            x = normal(rng) * scale;
        return v;
    };
    auto constant = [](size_t n, float value) { return std::vector<float>(n, value); };
    const auto W = static_cast<size_t>(width);
    const float weightScale = 1.0f / std::sqrt(static_cast<float>(width));
    // Only these two-dimensional weights are stored in the chosen type. Scaling by 1/√cols keeps a
    // product at about the size of its input: 1280 columns give a deviation of about 0.028.
    auto matrix = [&](const std::string& name, int64_t rows, int64_t cols) {
        w.tensor(name, {rows, cols}, type,
                 random(static_cast<size_t>(rows * cols), 1.0f / std::sqrt(static_cast<float>(cols))));
        flush(w);
    };
    auto vector = [&](const std::string& name, size_t n, std::vector<float> values) {
        w.tensor(name, {static_cast<int64_t>(n)}, GgmlType::F32, values);
        flush(w);
    };
    // Weight 1 and bias 0 leave the normalised values unchanged, and they take nothing from the
    // generator.
    auto norm = [&](const std::string& name) {
        vector(name + ".weight", W, constant(W, 1.0f));
        vector(name + ".bias", W, constant(W, 0.0f));
    };
    auto attention = [&](const std::string& name) {
        for (const char* part : {"query", "key", "value", "out"}) {
            matrix(name + "." + part + ".weight", width, width);
            // Whisper's key projection has no bias, so a tensor for it would be unexpected.
            if (std::string(part) != "key")
                vector(name + "." + part + ".bias", W, random(W, 0.02f));
        }
    };
    auto mlp = [&](const std::string& name) {
        matrix(name + ".0.weight", 4 * width, width);
        vector(name + ".0.bias", 4 * W, random(4 * W, 0.02f));
        matrix(name + ".2.weight", width, 4 * width);
        vector(name + ".2.bias", W, random(W, 0.02f));
    };

    w.tensor("encoder.positional_embedding", {1500, width}, GgmlType::F32, random(1500 * W, 0.1f));
    flush(w);
    // The convolution kernels stay F16 even in a quantized model. Their scale counts all inputs of
    // one output, three positions times the input channels.
    w.tensor("encoder.conv1.weight", {width, mels, 3}, GgmlType::F16,
             random(W * static_cast<size_t>(mels) * 3, 1.0f / std::sqrt(3.0f * static_cast<float>(mels))));
    w.tensor("encoder.conv1.bias", {width, 1}, GgmlType::F32, random(W, 0.02f));
    w.tensor("encoder.conv2.weight", {width, width, 3}, GgmlType::F16,
             random(W * W * 3, weightScale / std::sqrt(3.0f)));
    w.tensor("encoder.conv2.bias", {width, 1}, GgmlType::F32, random(W, 0.02f));
    flush(w);
    for (int32_t l = 0; l < encoderLayers; ++l) {
        const std::string p = "encoder.blocks." + std::to_string(l) + ".";
        attention(p + "attn");
        norm(p + "attn_ln");
        mlp(p + "mlp");
        norm(p + "mlp_ln");
    }
    norm("encoder.ln_post");
    w.tensor("decoder.positional_embedding", {textContext, width}, GgmlType::F32,
             random(static_cast<size_t>(textContext) * W, 0.1f));
    flush(w);
    matrix("decoder.token_embedding.weight", vocabulary, width);
    for (int32_t l = 0; l < decoderLayers; ++l) {
        const std::string p = "decoder.blocks." + std::to_string(l) + ".";
        attention(p + "attn");
        norm(p + "attn_ln");
        // Only decoder blocks have this second attention, which reads the encoder's output.
        attention(p + "cross_attn");
        norm(p + "cross_attn_ln");
        mlp(p + "mlp");
        norm(p + "mlp_ln");
    }
    norm("decoder.ln");
    // Forces buffered bytes out, so that a late write error is seen by the check below.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace kelvo::test
