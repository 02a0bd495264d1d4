/*
 * Runs the Hunspell-backed checker against a real dictionary, both on its own and as the judge of
 * unknown words in the matcher's fuzzy pass. The fixture opens a new checker for each of its
 * tests, and a separate test covers a file that can't be opened.
 */
#include "Text/HunspellSpellChecker.h"

#include "QStringPrinter.h"
#include "Text/DictionaryMatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvo {
namespace {

// Runs against the system's installed en_US dictionary (package hunspell-en-us).
class HunspellSpellCheckerTest : public testing::Test {
protected:
    void SetUp() override {
        QString error;
        checker_ = HunspellSpellChecker::openDefault(&error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests never
        // dereference a null checker_.
        ASSERT_NE(checker_, nullptr) << error.toStdString();
    }
    std::unique_ptr<HunspellSpellChecker> checker_;
};

TEST_F(HunspellSpellCheckerTest, FindsMisspellings) {
    // One bad word marks the whole text, as in teh cat, while text without words counts as
    // correct.
    const std::vector<std::pair<QString, bool>> cases = {
        {u"governess"_qs, false}, {u"Kubernetis"_qs, true}, {u"hello world"_qs, false},
        {u"nadir"_qs, false},     {u"nadja"_qs, true},      {u"Nadia"_qs, false},
        {u"don't"_qs, false},     {u"Don’t"_qs, false},     {u"teh cat"_qs, true},
        {u""_qs, false},          {u"123, 4.5!"_qs, false}, {u"It's fine, really."_qs, false},
    };
    for (const auto& [text, misspelled] : cases) {
        EXPECT_EQ(checker_->containsMisspelling(text), misspelled) << text.toStdString();
    }
}

TEST_F(HunspellSpellCheckerTest, DrivesTheFuzzyPass) {
    WordReplacement fix;
    fix.from = u"k8s"_qs;
    fix.to = u"Kubernetes"_qs;
    EXPECT_EQ(DictionaryMatcher::applyReplacements(u"Kubernetis, governess"_qs, {fix}, true, *checker_),
              u"Kubernetes, governess"_qs);
}

TEST(HunspellSpellCheckerOpen, ReportsAMissingDictionary) {
    QString error;
    // The dictionary path is the default one, so the missing .aff file alone must give null and an
    // error that names it.
    const auto checker = HunspellSpellChecker::open(u"/nonexistent/xx.aff"_qs,
                                                    HunspellSpellChecker::defaultDictionaryPath(), &error);
    EXPECT_EQ(checker, nullptr);
    EXPECT_TRUE(error.contains(u"/nonexistent/xx.aff"_qs)) << error.toStdString();
}

} // namespace
} // namespace kelvo
