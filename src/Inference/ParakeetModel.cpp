/*
 * Reads a Parakeet TDT model from a ggml container and writes q8_0 copies of such files. Loading
 * goes through one ModelFile in two steps: readHeader consumes the fields in file order and fills
 * m_config, the front-end tables, the vocabulary and the tensor directory, then readWeights looks
 * tensors up by name and checks them against m_config. The steps can't be swapped, because the
 * expected shapes come from the header. Matrices remain views into the mapping that m_file owns,
 * while the smaller tensors become float copies. The quantised copy starts from a full load of its
 * source, then streams header and tensors to a temporary file.
 */
#include "Inference/ParakeetModel.h"

#include "Inference/Dequantize.h"
#include "Inference/ModelError.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kelvo {

namespace {

std::string layerName(int i, const char* rest) {
    return "encoder.layers." + std::to_string(i) + "." + rest;
}

// Largest sizes a sane file can claim; anything beyond is rejected before allocating.
constexpr int32_t kMaxVocabulary = 1 << 20;
constexpr int32_t kMaxWidth = 1 << 14;

} // namespace

// Only takes ownership of the file; config, vocabulary and weights stay at their defaults until
// load() has run both read steps.
ParakeetModel::ParakeetModel(ModelFile file) : m_file(std::move(file)) {}

std::shared_ptr<ParakeetModel> ParakeetModel::load(const std::string& path) {
    auto model = std::make_shared<ParakeetModel>(ModelFile(path));
    model->readHeader();
    model->readWeights();
    return model;
}

// Stops at the first matrix that isn't quantised, so a file mixing q8_0 and f16 among these
// matrices counts as a float file.
bool ParakeetModel::hasFloatMatrices() const {
    for (const Layer& layer : m_layers)
        for (const WeightMatrix* m : {&layer.ff1Up, &layer.ff1Down, &layer.ff2Up, &layer.ff2Down, &layer.q})
            if (!ggml::isQuantized(m->type()))
                return true;
    return false;
}

// Accepts either an exact match with the real model or anything under the small limits. The
// subsampling factor isn't compared, because readHeader admits a single value for it.
void ParakeetModel::checkSupportedShape() const {
    const ParakeetConfig& c = m_config;
    // A default-constructed config serves as the reference, so changing a default in
    // ParakeetConfig also changes which files load.
    const ParakeetConfig real;
    const bool isReal =
        c.vocabularySize == real.vocabularySize && c.audioContext == real.audioContext &&
        c.width == real.width && c.heads == real.heads && c.layers == real.layers && c.mels == real.mels &&
        c.fftSize == real.fftSize && c.subsamplingChannels == real.subsamplingChannels &&
        c.convKernel == real.convKernel && c.predictionWidth == real.predictionWidth &&
        c.predictionLayers == real.predictionLayers && c.durationCount == real.durationCount &&
        c.maxSymbolsPerFrame == real.maxSymbolsPerFrame;
    // Small models of the same architecture (the unit tests' random models) are bounded so that
    // nothing they make the engine allocate exceeds what the real model needs.
    const bool isSmall = c.vocabularySize <= 1024 && c.audioContext <= real.audioContext && c.width <= 256 &&
                         c.layers <= 4 && c.heads <= 8 && c.mels <= real.mels && c.fftSize <= real.fftSize &&
                         c.subsamplingChannels <= 64 && c.convKernel <= 31 && c.predictionWidth <= 128 &&
                         c.predictionLayers <= real.predictionLayers && c.durationCount <= 8 &&
                         c.maxSymbolsPerFrame <= real.maxSymbolsPerFrame;
    // Uses refuse rather than fail: the file may be well formed and still be a model this runtime
    // doesn't run.
    if (!isReal && !isSmall)
        m_file.refuse("the model's dimensions (width " + std::to_string(c.width) + ", " +
                      std::to_string(c.layers) + " layers, " + std::to_string(c.heads) +
                      " heads, vocabulary " + std::to_string(c.vocabularySize) + ", prediction width " +
                      std::to_string(c.predictionWidth) +
                      ") are not those of Parakeet TDT 0.6B v3, the only Parakeet model this app runs");
}

// readWeights asks only for the layers the header announces, so surplus tensors would otherwise go
// unnoticed and the model would run with too few layers. With 2 layers in the header,
// "encoder.layers.2.norm_out.bias" gives index 2 and is rejected.
void ParakeetModel::checkNoExtraLayers() const {
    const ModelFile& f = m_file;
    const ParakeetConfig& c = m_config;
    // Returns the decimal number that follows the prefix, or -1 if the prefix or the digits are
    // missing. Since the header requires at least one layer, -1 never reaches the limits compared
    // below.
    auto indexAfter = [](const std::string& name, const std::string& prefix) -> long {
        if (name.compare(0, prefix.size(), prefix) != 0)
            return -1;
        size_t end = prefix.size();
        long index = 0;
        // The bound on index ends the loop before a long run of digits can overflow: the largest
        // result is 999999, from 99999 and one more digit.
        while (end < name.size() && name[end] >= '0' && name[end] <= '9' && index < 100000)
            index = index * 10 + (name[end++] - '0');
        return end == prefix.size() ? -1 : index;
    };
    for (const TensorInfo& t : f.tensors()) {
        if (indexAfter(t.name, "encoder.layers.") >= c.layers)
            f.fail("tensor '" + t.name + "' belongs to a layer beyond the header's " +
                   std::to_string(c.layers) + " layers");
        // These prefixes end right before the layer number, so a name ending in "weight_hh_l1"
        // yields 1.
        for (const char* lstm :
             {"decoder.prediction.dec_rnn.lstm.weight_ih_l", "decoder.prediction.dec_rnn.lstm.weight_hh_l",
              "decoder.prediction.dec_rnn.lstm.bias_h_l"})
            if (indexAfter(t.name, lstm) >= c.predictionLayers)
                f.fail("tensor '" + t.name + "' belongs to a prediction layer beyond the header's " +
                       std::to_string(c.predictionLayers));
    }
}

// Each read advances through the file, so the order of the calls is the file format itself.
// Moving, adding or dropping one shifts every field after it.
void ParakeetModel::readHeader() {
    ModelFile& f = m_file;
    f.expectMagic();
    ParakeetConfig& c = m_config;
    c.vocabularySize = f.readInt32InRange("n_vocab", 1, kMaxVocabulary);
    c.audioContext = f.readInt32InRange("n_audio_ctx", 1, 1 << 20);
    c.width = f.readInt32InRange("n_audio_state", 1, kMaxWidth);
    c.heads = f.readInt32InRange("n_audio_head", 1, 1024);
    c.layers = f.readInt32InRange("n_audio_layer", 1, 1024);
    c.mels = f.readInt32InRange("n_mels", 8, 1024);
    c.fileType = f.readInt32("ftype");
    c.fftSize = f.readInt32InRange("n_fft", 16, 1 << 16);
    c.subsampling = f.readInt32InRange("subsampling_factor", 8, 8);
    c.subsamplingChannels = f.readInt32InRange("n_subsampling_channels", 1, 4096);
    c.convKernel = f.readInt32InRange("n_conv_kernel", 1, 255);
    c.predictionWidth = f.readInt32InRange("n_pred_dim", 1, kMaxWidth);
    c.predictionLayers = f.readInt32InRange("n_pred_layers", 1, 16);
    c.durationCount = f.readInt32InRange("n_tdt_durations", 1, 64);
    c.maxSymbolsPerFrame = f.readInt32InRange("n_max_tokens", 1, 1000);
    // readWeights divides the width by the heads to get the size of one head, which must come out
    // whole: width 256 with 8 heads gives 32.
    if (c.width % c.heads != 0)
        f.fail("n_audio_state " + std::to_string(c.width) + " is not a multiple of n_audio_head " +
               std::to_string(c.heads));
    // Clearing the lowest set bit leaves zero only for a power of two: 512 & 511 is 0, but 400 &
    // 399 is 384. Zero itself is already excluded by the range above.
    if (c.fftSize & (c.fftSize - 1))
        f.fail("n_fft " + std::to_string(c.fftSize) + " is not a power of two");
    // An odd kernel has a middle tap with equally many on either side, such as 15 + 1 + 15 for 31.
    if (c.convKernel % 2 == 0)
        f.fail("n_conv_kernel must be odd");
    // Comes before the tables are read, so that the sizes used for them below are already bounded.
    checkSupportedShape();

    // Minimum and maximum are the same value here, so the stored dimensions must agree with the
    // header: n_fft 512 demands 257 columns.
    const int32_t nMel = f.readInt32InRange("mel filterbank rows", c.mels, c.mels);
    const int32_t nBins = f.readInt32InRange("mel filterbank columns", c.fftSize / 2 + 1, c.fftSize / 2 + 1);
    m_filterbank = Tensor({nMel, nBins}, f.readFloats(static_cast<size_t>(nMel) * static_cast<size_t>(nBins),
                                                      "mel filterbank"));
    // The window may be shorter than the FFT frame; ParakeetFrontEnd centres it there.
    const int32_t nWindow = f.readInt32InRange("window length", 1, c.fftSize);
    m_window = f.readFloats(static_cast<size_t>(nWindow), "window");
    m_durations.clear();
    for (uint32_t d : f.readUInt32s(static_cast<size_t>(c.durationCount), "TDT durations")) {
        // Checked while still unsigned, so a huge value can't turn negative in the cast below.
        if (d > 1000)
            f.fail("TDT duration " + std::to_string(d) + " is out of range");
        m_durations.push_back(static_cast<int32_t>(d));
    }
    // Bounded by the general maximum instead of n_vocab, so that a differing count gets as far as
    // the explanatory refusal below.
    const int32_t count = f.readInt32InRange("vocabulary size", 1, kMaxVocabulary);
    m_pieces.clear();
    m_pieces.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        m_pieces.push_back(f.readString("vocabulary piece", 1024));
    if (count != c.vocabularySize)
        f.refuse("the vocabulary holds " + std::to_string(count) + " pieces but the model has " +
                 std::to_string(c.vocabularySize) +
                 " outputs; the file's vocabulary is incomplete, so its ids would be shifted. Use the "
                 "published ggml-parakeet-tdt-0.6b-v3 file, which carries all of them");
    // The directory begins where the last vocabulary piece ends, and checkNoExtraLayers walks the
    // tensors it lists, hence this order.
    f.readTensorDirectory();
    f.checkQuantizationVersion(c.fileType);
    checkNoExtraLayers();
}

// Fetches each tensor by name with the shape the config implies, so a file with mismatched sizes
// fails here and not during inference.
void ParakeetModel::readWeights() {
    const ModelFile& f = m_file;
    const ParakeetConfig& c = m_config;
    const int64_t D = c.width, C = c.subsamplingChannels, H = c.predictionWidth, K = c.convKernel;
    const int64_t dk = D / c.heads;
    // Compares only the number of values and then flattens, so a bias stored as {1, C, 1, 1} is
    // accepted just like {C}.
    auto vec = [&](const std::string& name, int64_t n) {
        const TensorInfo& t = f.tensor(name);
        if (t.elementCount() != n)
            f.fail("tensor '" + name + "' has " + std::to_string(t.elementCount()) + " values, expected " +
                   std::to_string(n));
        Tensor v = f.loadFloat(t);
        v.reshape({n});
        return v;
    };
    // Copies nothing: the matrix keeps its stored type and points into the mapping, so it must not
    // outlive m_file.
    auto mat = [&](const std::string& name, int64_t rows, int64_t cols) {
        const TensorInfo& t = f.tensor(name, {rows, cols});
        f.checkBytes(t);
        return WeightMatrix::view(t);
    };
    auto full = [&](const std::string& name, std::vector<int64_t> shape) { return f.loadFloat(name, shape); };

    // Subsampling: conv.0 (1→C 3×3), conv.2/.5 depthwise 3×3, conv.3/.6 pointwise, then out.
    m_sub.conv0W = full("encoder.pre_encode.conv.0.weight", {C, 1, 3, 3});
    m_sub.conv0B = vec("encoder.pre_encode.conv.0.bias", C);
    m_sub.dw1W = full("encoder.pre_encode.conv.2.weight", {C, 1, 3, 3});
    m_sub.dw1B = vec("encoder.pre_encode.conv.2.bias", C);
    m_sub.pw1W = full("encoder.pre_encode.conv.3.weight", {C, C, 1, 1});
    m_sub.pw1B = vec("encoder.pre_encode.conv.3.bias", C);
    m_sub.dw2W = full("encoder.pre_encode.conv.5.weight", {C, 1, 3, 3});
    m_sub.dw2B = vec("encoder.pre_encode.conv.5.bias", C);
    m_sub.pw2W = full("encoder.pre_encode.conv.6.weight", {C, C, 1, 1});
    m_sub.pw2B = vec("encoder.pre_encode.conv.6.bias", C);
    // The input is the flattened subsampling output, C channels times the mel bins left after
    // subsampling.
    m_sub.outW = mat("encoder.pre_encode.out.weight", D, C * c.subsampledMels());
    m_sub.outB = vec("encoder.pre_encode.out.bias", D);

    m_layers.clear();
    m_layers.resize(static_cast<size_t>(c.layers));
    for (int i = 0; i < c.layers; ++i) {
        Layer& L = m_layers[static_cast<size_t>(i)];
        auto n = [&](const char* rest) { return layerName(i, rest); };
        L.normFF1W = vec(n("norm_feed_forward1.weight"), D);
        L.normFF1B = vec(n("norm_feed_forward1.bias"), D);
        L.normAttW = vec(n("norm_self_att.weight"), D);
        L.normAttB = vec(n("norm_self_att.bias"), D);
        L.normConvW = vec(n("norm_conv.weight"), D);
        L.normConvB = vec(n("norm_conv.bias"), D);
        L.normFF2W = vec(n("norm_feed_forward2.weight"), D);
        L.normFF2B = vec(n("norm_feed_forward2.bias"), D);
        L.normOutW = vec(n("norm_out.weight"), D);
        L.normOutB = vec(n("norm_out.bias"), D);
        L.ff1Up = mat(n("feed_forward1.linear1.weight"), 4 * D, D);
        L.ff1Down = mat(n("feed_forward1.linear2.weight"), D, 4 * D);
        L.ff2Up = mat(n("feed_forward2.linear1.weight"), 4 * D, D);
        L.ff2Down = mat(n("feed_forward2.linear2.weight"), D, 4 * D);
        // Produces 2·D channels while the depthwise convolution after it has D, so the activation
        // between them has to halve the count.
        L.pointwise1 = mat(n("conv.pointwise_conv1.weight"), 2 * D, D);
        L.pointwise2 = mat(n("conv.pointwise_conv2.weight"), D, D);
        L.q = mat(n("self_attn.linear_q.weight"), D, D);
        L.k = mat(n("self_attn.linear_k.weight"), D, D);
        L.v = mat(n("self_attn.linear_v.weight"), D, D);
        L.out = mat(n("self_attn.linear_out.weight"), D, D);
        L.pos = mat(n("self_attn.linear_pos.weight"), D, D);
        L.posBiasU = full(n("self_attn.pos_bias_u"), {c.heads, dk});
        L.posBiasV = full(n("self_attn.pos_bias_v"), {c.heads, dk});

        // Fold the batch norm (running statistics) into the depthwise convolution:
        // y = (conv(x) - mean) / sqrt(var + eps) · gamma + beta.
        Tensor dw = full(n("conv.depthwise_conv.weight"), {D, K});
        // The statistics are constants at inference, so scale and shift can be merged into the
        // kernel. With gamma 1, var 4, mean 3 and beta 1, s is about 0.5 and the bias -0.5; a
        // convolution output of 5 becomes 2 either way.
        const Tensor gamma = vec(n("conv.batch_norm.weight"), D);
        const Tensor beta = vec(n("conv.batch_norm.bias"), D);
        const Tensor mean = vec(n("conv.batch_norm.running_mean"), D);
        const Tensor var = vec(n("conv.batch_norm.running_var"), D);
        L.depthwiseB = Tensor({D});
        for (int64_t ch = 0; ch < D; ++ch) {
            const float s = gamma[ch] / std::sqrt(var[ch] + 1e-5f);
            // Row ch of the kernel holds the K taps of one channel, all scaled by the same factor.
            // This writes to the float copy, never to the mapping.
            for (int64_t k = 0; k < K; ++k)
                dw[ch * K + k] *= s;
            L.depthwiseB[ch] = beta[ch] - mean[ch] * s;
        }
        L.depthwiseW = std::move(dw);
    }

    const int64_t V = c.vocabularySize;
    // One row more than the vocabulary, for the blank.
    m_pred.embed = mat("decoder.prediction.embed.weight", V + 1, H);
    m_pred.lstm.clear();
    for (int l = 0; l < c.predictionLayers; ++l) {
        const std::string s = std::to_string(l);
        Lstm lstm;
        // Every layer takes H inputs, the first because the embedding is H wide and later ones
        // because they read the layer before. The four gate blocks are stacked, hence 4·H rows.
        lstm.ih = mat("decoder.prediction.dec_rnn.lstm.weight_ih_l" + s, 4 * H, H);
        lstm.hh = mat("decoder.prediction.dec_rnn.lstm.weight_hh_l" + s, 4 * H, H);
        lstm.bias = vec("decoder.prediction.dec_rnn.lstm.bias_h_l" + s, 4 * H);
        m_pred.lstm.push_back(std::move(lstm));
    }
    const int64_t J = H; // the joint's hidden width equals the prediction width
    m_pred.jointEnc = mat("joint.enc.weight", J, D);
    m_pred.jointEncB = vec("joint.enc.bias", J);
    m_pred.jointPred = mat("joint.pred.weight", J, H);
    m_pred.jointPredB = vec("joint.pred.bias", J);
    // Token, blank and duration scores come out of one matrix: 1000 pieces and 5 durations make
    // 1006 rows.
    m_pred.jointOut = mat("joint.joint_net.2.weight", V + 1 + c.durationCount, J);
    m_pred.jointOutB = vec("joint.joint_net.2.bias", V + 1 + c.durationCount);
}

void ParakeetModel::writeQuantized(const std::string& sourcePath, const std::string& targetPath) {
    // Validate the source completely first: a damaged download must not produce a cache.
    const std::shared_ptr<ParakeetModel> model = load(sourcePath);
    const ModelFile& f = model->m_file;
    // Header and preamble run up to the first tensor header (three int32, the dims, the name).
    const TensorInfo& first = f.tensors().front();
    // Counts back from the first tensor's data, which directly follows its name. A 10-character
    // name with two dimensions takes 4 · 5 + 10 = 30 bytes, so the header starts 30 bytes before
    // the data.
    const size_t firstHeader = first.offset - first.name.size() - 4 * (3 + first.shape.size());

    // Sits in the target's directory so that the final rename stays within one file system.
    const std::string tmp = targetPath + ".part";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::system_error(errno, std::generic_category(), "cannot write " + tmp);
    auto put = [&](const void* p, size_t n) {
        out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
    };
    auto putInt = [&](int32_t v) { put(&v, 4); };
    // The header as in the source, with the file type of a q8_0 file of the current quantisation
    // version (1000 × version + 7), as the blocks below are.
    constexpr size_t kFileTypeOffset = 4 + 6 * 4;
    // Bytes 0 to 27 are the magic and the six fields read before ftype; copying resumes at byte
    // 32. A new field ahead of ftype would have to move the offset too.
    put(f.data(), kFileTypeOffset);
    putInt(1000 * ggml::kQuantizationVersion + 7);
    put(f.data() + kFileTypeOffset + 4, firstHeader - kFileTypeOffset - 4);
    std::vector<float> row;
    std::vector<uint8_t> q;
    for (const TensorInfo& t : f.tensors()) {
        // q8_0 packs 32 values to a block, so rows must divide evenly. Depthwise kernels never
        // qualify because their odd width isn't a multiple of 32, and an {8, 128} tensor stays as
        // it is with its 1024 values. Types that are already quantised are copied unchanged.
        const bool quantise = t.shape.size() == 2 && t.cols() % 32 == 0 && t.elementCount() >= 4096 &&
                              (t.type == GgmlType::F32 || t.type == GgmlType::F16);
        const GgmlType type = quantise ? GgmlType::Q8_0 : t.type;
        putInt(static_cast<int32_t>(t.shape.size()));
        putInt(static_cast<int32_t>(t.name.size()));
        putInt(static_cast<int32_t>(type));
        // ggml lists the innermost dimension first, the reverse of shape, so {rows, cols} is
        // written as cols, rows.
        for (auto it = t.shape.rbegin(); it != t.shape.rend(); ++it)
            putInt(static_cast<int32_t>(*it));
        put(t.name.data(), t.name.size());
        if (!quantise) {
            put(t.data, t.bytes);
            continue;
        }
        // The buffers hold a single row, so memory use doesn't grow with the number of rows.
        row.resize(static_cast<size_t>(t.cols()));
        q.resize(ggml::rowBytes(GgmlType::Q8_0, t.cols()));
        for (int64_t r = 0; r < t.rows(); ++r) {
            ggml::toFloat(t.type, t.data + static_cast<size_t>(r) * ggml::rowBytes(t.type, t.cols()),
                          row.data(), t.cols());
            ggml::quantizeQ8_0(row.data(), q.data(), t.cols());
            put(q.data(), q.size());
        }
    }
    // Closing flushes the last buffered bytes, so a full disk may only show up here. Earlier
    // failed writes leave the stream in a failed state, which is why one check after the loop
    // covers them.
    out.close();
    if (!out) {
        // Saved first because remove may overwrite errno.
        const int err = errno;
        std::remove(tmp.c_str());
        throw std::system_error(err ? err : EIO, std::generic_category(), "cannot write " + tmp);
    }
    // rename replaces an existing target in one step, so a reader finds the old file or the
    // complete new one, never a partial copy.
    if (std::rename(tmp.c_str(), targetPath.c_str()) != 0) {
        const int err = errno;
        std::remove(tmp.c_str());
        throw std::system_error(err, std::generic_category(), "cannot move " + tmp + " into place");
    }
}

} // namespace kelvo
