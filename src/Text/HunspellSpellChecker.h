#pragma once

#include "Text/SpellChecker.h"

#include <memory>
#include <mutex>

class Hunspell;

namespace kelvo {

// SpellChecker on a Hunspell dictionary (the system's en_US one by default). Words are found with
// the Unicode word rules; numbers and punctuation are not checked. Calls are serialised, so one
// instance may be shared.
class HunspellSpellChecker : public SpellChecker {
public:
    ~HunspellSpellChecker() override;

    static QString defaultAffixPath();
    static QString defaultDictionaryPath();

    // Loads a dictionary. Returns null and describes the problem in `error` when a file is missing
    // or unreadable.
    static std::unique_ptr<HunspellSpellChecker> open(const QString& affixPath, const QString& dictionaryPath,
                                                      QString* error);
    // Loads the system's en_US dictionary.
    static std::unique_ptr<HunspellSpellChecker> openDefault(QString* error);

    bool containsMisspelling(const QString& text) const override;

    // Whether one word, exactly as given, is known.
    bool isKnownWord(const QString& word) const;

private:
    HunspellSpellChecker(std::unique_ptr<Hunspell> hunspell, bool utf8);

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8;
    mutable std::mutex m_mutex;
};

} // namespace kelvo
