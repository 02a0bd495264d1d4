/*
 * Writes small model containers with GgmlWriter and reads them back through ModelFile, checking
 * values, lookups, error messages, quantisation versions and byte sizes. Reading is sequential:
 * magic, header fields, then the tensor directory, after which tensors are found by name.
 * validFile and openValid supply the common starting point, and the damaged files are patched, cut
 * or extended copies of the same bytes.
 */
#include "Inference/ModelFile.h"

#include "Inference/ModelError.h"
#include "support/GgmlWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

using kelvo::GgmlType;
using kelvo::ModelError;
using kelvo::ModelFile;
using kelvo::test::GgmlWriter;
using ::testing::HasSubstr;

namespace {

// HOME must be set, because getenv returns null without it.
std::string tempPath(const std::string& name) {
    return (std::filesystem::path(std::getenv("HOME")) / name).string();
}

// Values run from -48 to 48 times scale and repeat after 97 elements; with the default scale they
// stay within ±0.48, which the tolerance further down relies on.
std::vector<float> ramp(size_t n, float scale = 0.01f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = scale * static_cast<float>(static_cast<int>(i % 97) - 48);
    return v;
}

// A small valid container: two hyper-parameters, a string, then one tensor of every stored type.
GgmlWriter validFile() {
    GgmlWriter w;
    w.uint32(0x67676d6c);
    w.int32(7);
    w.int32(-3);
    w.string("hello");
    w.tensor("a.f32", {2, 3}, GgmlType::F32, ramp(6));
    w.tensor("b.f16", {4}, GgmlType::F16, ramp(4));
    // The last dimension of a quantised tensor has to be a multiple of 32: 64 gives two blocks for
    // each row.
    w.tensor("c.q8", {2, 64}, GgmlType::Q8_0, ramp(128));
    w.tensor("d.q5", {1, 32}, GgmlType::Q5_0, ramp(32));
    w.tensor("e.q4", {3, 32}, GgmlType::Q4_0, ramp(96));
    w.tensor("f.scalar", {}, GgmlType::F32, {5.0f});
    return w;
}

// Returns the file positioned just before the tensor directory, so callers must call
// readTensorDirectory before looking up a tensor.
ModelFile openValid(const GgmlWriter& w, const std::string& name = "valid.bin") {
    const std::string path = tempPath(name);
    w.save(path);
    ModelFile f(path);
    f.expectMagic();
    EXPECT_EQ(f.readInt32("first"), 7);
    EXPECT_EQ(f.readInt32("second"), -3);
    EXPECT_EQ(f.readString("greeting"), "hello");
    return f;
}

} // namespace

TEST(ModelFile, ReadsHeaderAndEveryTensorType) {
    ModelFile f = openValid(validFile());
    f.readTensorDirectory();
    ASSERT_EQ(f.tensors().size(), 6u);
    EXPECT_EQ(f.tensor("a.f32").shape, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(f.tensor("c.q8").type, GgmlType::Q8_0);
    EXPECT_EQ(f.tensor("f.scalar").shape.size(), 0u);
    EXPECT_EQ(f.loadFloat("f.scalar")[0], 5.0f);

    const struct {
        const char* name;
        GgmlType type;
        size_t n;
        float tolerance;
    } cases[] = {
        {"a.f32", GgmlType::F32, 6, 0.0f},   {"b.f16", GgmlType::F16, 4, 0.0f},
        {"c.q8", GgmlType::Q8_0, 128, 0.0f}, {"d.q5", GgmlType::Q5_0, 32, 0.0f},
        {"e.q4", GgmlType::Q4_0, 96, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encoding and decoding the same ramp in memory gives the exact values to expect, so a
        // wrong offset or block order shows up as a plain mismatch.
        const auto expected = GgmlWriter::roundTrip(c.type, ramp(c.n));
        const kelvo::Tensor t = f.loadFloat(c.name);
        ASSERT_EQ(t.size(), static_cast<int64_t>(c.n));
        for (size_t i = 0; i < c.n; ++i)
            ASSERT_EQ(t[static_cast<int64_t>(i)], expected[i]) << i;
        // Quantisation error stays within half a step of each block's scale.
        for (size_t i = 0; i < c.n; ++i)
            ASSERT_NEAR(t[static_cast<int64_t>(i)], ramp(c.n)[i], 0.48f / 7.0f * 0.5f + 1e-3f);
    }
}

TEST(ModelFile, ShapeAndPresenceChecksNameTheTensor) {
    ModelFile f = openValid(validFile());
    f.readTensorDirectory();
    // find reports an absent tensor with null, whereas tensor throws.
    EXPECT_EQ(f.find("nope"), nullptr);
    try {
        (void)f.tensor("nope");
        FAIL();
    } catch (const ModelError& e) {
        EXPECT_THAT(e.what(), HasSubstr("valid.bin"));
        EXPECT_THAT(e.what(), HasSubstr("'nope' is missing"));
    }
    // Both shapes have 6 elements, so comparing the element counts alone would miss the
    // difference.
    try {
        (void)f.tensor("a.f32", {3, 2});
        FAIL();
    } catch (const ModelError& e) {
        EXPECT_THAT(e.what(), HasSubstr("'a.f32' has shape [2, 3], expected [3, 2]"));
    }
}

TEST(ModelFile, DamagedFilesGiveClearErrors) {
    const std::vector<uint8_t> good = validFile().bytes();
    // Offset of the first tensor header: magic, two ints, string (4 + 5 bytes).
    const size_t firstTensor = 4 + 4 + 4 + 4 + 5;
    // Patches a copy, so good stays intact for the other cases. memcpy is used because offsets
    // such as 21 are not aligned for an int32.
    auto withInt = [&](size_t offset, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + offset, &v, 4);
        return b;
    };
    // The addition follows six valid tensors, so the reader has to get through those before it
    // meets the bad entry.
    auto appended = [&](const std::function<void(GgmlWriter&)>& add) {
        GgmlWriter w = validFile();
        add(w);
        return w.bytes();
    };
    // A tensor header is a dimension count, a name length, a type and the dimensions, 4 bytes
    // each, then the name. For the first tensor they start at 21, 25, 29 and 33. The header cut to
    // 10 bytes holds the magic and the first integer, but only half of the second.
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"bad magic", withInt(0, 0x12345678), "not a model file (magic 0x12345678"},
        {"empty", {}, "empty"},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 10), "truncated"},
        {"truncated tensor data", std::vector<uint8_t>(good.begin(), good.end() - 3), "truncated"},
        {"string too long", withInt(12, 1 << 30), "string length"},
        {"too many dims", withInt(firstTensor, 9), "9 dimensions"},
        {"negative name length", withInt(firstTensor + 4, -1), "name length"},
        {"unknown type", withInt(firstTensor + 8, 42),
         "tensor 'a.f32': unknown or unsupported element type 42"},
        {"zero dim", withInt(firstTensor + 12, 0), "tensor 'a.f32': dimension 0"},
        {"absurd dim", withInt(firstTensor + 12, 1 << 30), "tensor 'a.f32'"},
        {"partial block", appended([](GgmlWriter& w) {
             // One dimension, a name of one byte, type 8 and 31 weights. The 34 data bytes are a
             // full q8_0 block, so only the row length is wrong.
             w.int32(1);
             w.int32(1);
             w.int32(8);
             w.int32(31);
             w.raw("x", 1);
             w.raw(std::string(34, '\0').data(), 34);
         }),
         "tensor 'x': rows of 31 q8_0 weights are not whole blocks of 32"},
        // The product of these wraps to 65 536 in 64 bits; each step must be checked before it is taken.
        {"wrapping element count", appended([](GgmlWriter& w) {
             // No data follows the name: the element count has to be refused before the missing
             // bytes are noticed.
             w.int32(3);
             w.int32(1);
             w.int32(0);
             for (int32_t d : {16777472, 1424216128, 772})
                 w.int32(d);
             w.raw("w", 1);
         }),
         "tensor 'w': too many elements"},
        {"duplicate", appended([](GgmlWriter& w) { w.tensor("a.f32", {1}, GgmlType::F32, {1.0f}); }),
         "tensor 'a.f32': appears twice"},
        {"trailing garbage", appended([](GgmlWriter& w) { w.raw("ab", 2); }), "truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = tempPath("damaged.bin");
        GgmlWriter w;
        w.raw(c.bytes.data(), c.bytes.size());
        w.save(path);
        // The whole reading sequence is inside the try, because the cases fail at different
        // stages: a bad magic in expectMagic, a bad string length in readString, a bad tensor in
        // readTensorDirectory.
        try {
            ModelFile f(path);
            f.expectMagic();
            (void)f.readInt32("first");
            (void)f.readInt32("second");
            (void)f.readString("greeting");
            f.readTensorDirectory();
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ModelError& e) {
            EXPECT_THAT(e.what(), HasSubstr("damaged.bin"));
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST(ModelFile, MissingFileAndReadPastEnd) {
    EXPECT_THROW(ModelFile(tempPath("absent.bin")), ModelError);
    ModelFile f = openValid(validFile(), "v2.bin");
    // 2^40 floats would take 4 TiB. The request must be refused with a ModelError; a
    // std::bad_alloc from trying to allocate them would not pass.
    EXPECT_THROW(f.readFloats(size_t{1} << 40, "huge"), ModelError);
    // The next integer is the first tensor's dimension count, 2, which lies outside 100 to 200.
    EXPECT_THROW(f.readInt32InRange("ranged", 100, 200), ModelError);
}

namespace kelvo {

TEST(ModelFile, QuantisedFilesOfAnotherQuantisationVersionAreRefused) {
    ModelFile quantised = openValid(validFile(), "quantised.bin");
    quantised.readTensorDirectory();
    GgmlWriter floats;
    floats.uint32(0x67676d6c);
    floats.tensor("a", {2, 32}, GgmlType::F16, ramp(64));
    floats.save(tempPath("floats.bin"));
    ModelFile floatFile(tempPath("floats.bin"));
    floatFile.expectMagic();
    floatFile.readTensorDirectory();
    // The thousands of the file type give the quantisation version: 2007 is version 2 and
    // accepted, 1007 is version 1, 7 is version 0 and 3007 is version 3, all refused. The plain
    // types 0 and 1 are the exception.
    const struct {
        int32_t fileType;
        bool ok;
    } cases[] = {
        {2007, true},
        {2008, true},
        {0, true},
        {1, true}, // 0/1 with blocks: this runtime's own 8-bit
                   // copies
        {1007, false},
        {1002, false},
        {7, false},
        {8, false},
        {3007, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileType);
        EXPECT_NO_THROW(floatFile.checkQuantizationVersion(c.fileType)); // no blocks: any version
        if (c.ok) {
            EXPECT_NO_THROW(quantised.checkQuantizationVersion(c.fileType));
            continue;
        }
        // The message has to name c.q8, the first quantised tensor in the file.
        try {
            quantised.checkQuantizationVersion(c.fileType);
            ADD_FAILURE() << "accepted";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.kind(), ModelError::Kind::unsupported);
            EXPECT_THAT(e.what(), HasSubstr("quantised.bin: tensor 'c.q8' is quantised in the format of "
                                            "quantisation version " +
                                            std::to_string(c.fileType / 1000)));
        }
    }
}

TEST(ModelFile, CountsAndByteSizesAreChecked) {
    // The first two factors give about 1.1e12, which fits in 64 bits; only the third step
    // overflows. The next line shows that the large but valid product is accepted.
    EXPECT_THROW(Tensor::elementCount({772, 1424216128, 16777472}), std::length_error);
    EXPECT_EQ(Tensor::elementCount({772, 1424216128}), int64_t{772} * 1424216128);
    TensorInfo wrapped;
    wrapped.shape = {772, 1424216128, 16777472};
    EXPECT_THROW((void)wrapped.rows(), std::length_error);

    ModelFile f = openValid(validFile(), "bytes.bin");
    f.readTensorDirectory();
    TensorInfo shortData = f.tensor("c.q8"); // [2, 64] q8_0: 2 rows of 68 bytes
    shortData.bytes -= 1;
    EXPECT_THROW(f.checkBytes(shortData), ModelError);
    // loadFloat has to refuse the short entry by itself, without a prior call to checkBytes.
    EXPECT_THROW((void)f.loadFloat(shortData), ModelError);
    TensorInfo outside = f.tensor("a.f32");
    // The tensor needs 24 bytes, but from this offset only 4 remain in the file.
    outside.offset = f.size() - 4;
    EXPECT_THROW(f.checkBytes(outside), ModelError);
    // An unaltered entry passes, so the check does not simply refuse everything.
    EXPECT_NO_THROW(f.checkBytes(f.tensor("e.q4")));
}

} // namespace kelvo
