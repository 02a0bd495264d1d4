#include "Inference/WhisperTokenizer.h"

#include "Inference/WhisperSpecialTokens.h"
#include "WhisperTestFiles.h"
#include "support/ServiceSkip.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// All 256 single bytes (ids 0…255 in byte order) followed by `merged` (ids from 256).
WhisperTokenizer tokenizerWith(std::vector<std::string> merged) {
    std::vector<std::string> vocab;
    for (int b = 0; b < 256; ++b)
        vocab.emplace_back(1, static_cast<char>(b));
    for (auto& m : merged)
        vocab.push_back(std::move(m));
    return WhisperTokenizer(std::move(vocab));
}

TEST(WhisperTokenizer, MergesByLowestIdNotLeftToRight) {
    // "bc" outranks "ab": "abcd" becomes a + "bcd", where merging from the left would give ab + c + d.
    const WhisperTokenizer t = tokenizerWith({"bc", "ab", "bcd"});
    EXPECT_EQ(t.encode("abcd"), (std::vector<int32_t>{'a', 258}));
    EXPECT_EQ(t.decode(t.encode("abcd")), "abcd");
}

TEST(WhisperTokenizer, SpaceStaysWithTheFollowingWord) {
    // "a " is a token with a better rank, but the pre-tokenizer splits "a b" into "a" and " b".
    const WhisperTokenizer t = tokenizerWith({"a ", " b"});
    EXPECT_EQ(t.encode("a b"), (std::vector<int32_t>{'a', 257}));
    // Of two spaces before a word, the first stands alone and the second joins the word.
    EXPECT_EQ(t.encode("a  b"), (std::vector<int32_t>{'a', ' ', 257}));
}

TEST(WhisperTokenizer, DecodeRepairsBrokenUtf8AndSkipsSpecialIds) {
    const WhisperTokenizer t = tokenizerWith({});
    // "é" is C3 A9; each byte alone is not valid UTF-8.
    EXPECT_EQ(t.decode({0xC3}), "\xEF\xBF\xBD");
    EXPECT_EQ(t.decode({'x', 0xC3, 50257, 0xA9, 'y'}), "x\xC3\xA9y");
    EXPECT_EQ(t.decode({0xC3, 'y'}), "\xEF\xBF\xBDy");
}

TEST(WhisperTokenizer, RejectsVocabularyWithoutAllBytes) {
    EXPECT_THROW(WhisperTokenizer({"a", "b"}), std::runtime_error);
}

class WhisperRealVocabulary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = test::asrFixture("whisper-tiny-random-f32.bin");
        if (path.empty())
            KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not available");
        tokenizer_.emplace(test::readWhisperPreamble(path).vocabulary);
    }
    std::optional<WhisperTokenizer> tokenizer_;
};

TEST_F(WhisperRealVocabulary, EncodesTheReferenceSentence) {
    const std::string text = " And so my fellow Americans, ask not";
    const std::vector<int32_t> ids = tokenizer_->encode(text);
    EXPECT_EQ(ids, (std::vector<int32_t>{400, 370, 452, 7177, 6280, 11, 1029, 406}));
    EXPECT_EQ(tokenizer_->decode(ids), text);
}

TEST_F(WhisperRealVocabulary, KnownTermsPromptRoundTrips) {
    for (const std::string text :
         {" Tallinn, Nadia", " Jõhvi, Šiauliai, Łódź, Αθήνα, 東京, 🎙️ mic",
          "it's  two\nlines\t 42x ...!"}) {
        const std::vector<int32_t> ids = tokenizer_->encode(text);
        for (int32_t id : ids)
            EXPECT_LT(id, tokenizer_->byteTokenCount());
        EXPECT_EQ(tokenizer_->decode(ids), text);
    }
}

TEST_F(WhisperRealVocabulary, CharacterSplitAcrossTokensDecodesWhole) {
    const std::vector<int32_t> ids = tokenizer_->encode("🎙");
    ASSERT_GT(ids.size(), 1u); // four bytes that no single token holds
    EXPECT_EQ(tokenizer_->decode(ids), "🎙");
    EXPECT_NE(tokenizer_->decode({ids[0]}).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(WhisperSpecialTokens, LayoutFollowsTheVocabularySize) {
    const auto v3 = WhisperSpecialTokens::forVocabulary(51866);
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->languageCount, 100);
    EXPECT_EQ(v3->transcribe, 50360);
    EXPECT_EQ(v3->noSpeech, 50363);
    EXPECT_EQ(v3->timestampBegin, 50365);
    EXPECT_EQ(v3->languageToken("en"), 50259);
    EXPECT_EQ(v3->languageToken("et"), 50259 + 48);
    EXPECT_EQ(v3->languageCode(50358), "yue");
    EXPECT_FALSE(v3->languageToken("xx"));

    const auto older = WhisperSpecialTokens::forVocabulary(51865);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->languageCount, 99);
    EXPECT_EQ(older->timestampBegin, 50364);
    EXPECT_FALSE(older->languageToken("yue"));

    EXPECT_FALSE(WhisperSpecialTokens::forVocabulary(51864 - 1501));
}

} // namespace
} // namespace kelvo
