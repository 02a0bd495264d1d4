// The dictionary operations of the settings store: thin wrappers that hand a snapshot of the
// stored lists to the text-processing layer and append what it decides.
#include "Storage/SettingsStore.h"
#include "Text/DictionaryEdits.h"
#include "Text/DictionaryMatcher.h"
#include "Text/HunspellSpellChecker.h"

#include <QLoggingCategory>

namespace kelvo {

namespace {
Q_LOGGING_CATEGORY(lcDictionary, "com.brisklander.kelvo.dictionary")
}

void SettingsStore::setSpellChecker(std::shared_ptr<const SpellChecker> checker) {
    m_spellChecker = std::move(checker);
    m_spellCheckerOpened = true;
}

const SpellChecker* SettingsStore::spellChecker() const {
    if (!m_spellCheckerOpened) {
        m_spellCheckerOpened = true;
        QString error;
        m_spellChecker = HunspellSpellChecker::openDefault(&error);
        if (!m_spellChecker) {
            qCWarning(lcDictionary).noquote()
                << error << "Close-sounding mis-hearings are not corrected and word training learns nothing.";
        }
    }
    return m_spellChecker.get();
}

QString SettingsStore::applyReplacements(const QString& text, bool fuzzy) const {
    const std::vector<WordReplacement> replacements = m_wordReplacements;
    const QString exact = DictionaryMatcher::applyExactReplacements(text, replacements);
    if (!fuzzy) {
        return exact;
    }
    // Only words the spell checker rejects may change; without one the fuzzy pass cannot run.
    const SpellChecker* checker = spellChecker();
    return checker != nullptr ? DictionaryMatcher::applyFuzzyTargets(exact, replacements, *checker) : exact;
}

QString SettingsStore::applySnippets(const QString& text) const {
    return DictionaryMatcher::applySnippets(text, m_snippets);
}

void SettingsStore::learnReplacement(const QString& from, const QString& to) {
    const SpellChecker* checker = spellChecker();
    if (checker == nullptr) {
        return; // cannot tell real words from mis-hearings
    }
    if (auto fix = DictionaryEdits::learnedReplacement(m_wordReplacements, from, to, *checker)) {
        std::vector<WordReplacement> list = m_wordReplacements;
        list.push_back(std::move(*fix));
        setWordReplacements(std::move(list));
    }
}

void SettingsStore::addDictionaryTerm(const QString& term) {
    if (auto fix = DictionaryEdits::dictionaryTerm(m_wordReplacements, term)) {
        std::vector<WordReplacement> list = m_wordReplacements;
        list.push_back(std::move(*fix));
        setWordReplacements(std::move(list));
    }
}

} // namespace kelvo
