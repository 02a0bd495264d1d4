/*
 * Checks English text against a Hunspell dictionary. open() verifies both files, loads them and
 * notes whether the dictionary uses UTF-8. containsMisspelling() cuts the text into words with a
 * per-thread ICU iterator and passes those with letters to isKnownWord(), which converts each to
 * the dictionary's encoding. The Hunspell object is shared between threads, so a mutex guards its
 * lookups.
 */
#include "Text/HunspellSpellChecker.h"

#include "Text/UnicodeText.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>

#include <hunspell/hunspell.hxx>

namespace kelvo {

namespace {

QString unreadableFileError(const QString& path) {
    return QStringLiteral("Spell checker: cannot read the dictionary file “%1”. Install the package "
                          "hunspell-en-us (or point the spell checker at another Hunspell dictionary).")
        .arg(path);
}

// One word break iterator per thread; creating one loads rules and costs more than a check.
icu::BreakIterator* wordIterator() {
    // The initializer runs once per thread. If it fails, the null pointer stays for that thread
    // and containsMisspelling() uses its fallback on each call.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createWordInstance(icu::Locale::getUS(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

} // namespace

HunspellSpellChecker::HunspellSpellChecker(std::unique_ptr<Hunspell> hunspell, bool utf8)
    : m_hunspell(std::move(hunspell)), m_utf8(utf8) {}

HunspellSpellChecker::~HunspellSpellChecker() = default;

QString HunspellSpellChecker::defaultAffixPath() {
    return QStringLiteral("/usr/share/hunspell/en_US.aff");
}

QString HunspellSpellChecker::defaultDictionaryPath() {
    return QStringLiteral("/usr/share/hunspell/en_US.dic");
}

std::unique_ptr<HunspellSpellChecker>
HunspellSpellChecker::open(const QString& affixPath, const QString& dictionaryPath, QString* error) {
    // Checked up front because the Hunspell constructor has no way to return an error. `error` may
    // be null and is written only on failure.
    for (const QString& path : {affixPath, dictionaryPath}) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            if (error != nullptr) {
                *error = unreadableFileError(path);
            }
            return nullptr;
        }
    }
    auto hunspell = std::make_unique<Hunspell>(QFile::encodeName(affixPath).constData(),
                                               QFile::encodeName(dictionaryPath).constData());
    const bool utf8 =
        QString::fromStdString(hunspell->get_dict_encoding()).compare(u"UTF-8", Qt::CaseInsensitive) == 0;
    return std::unique_ptr<HunspellSpellChecker>(new HunspellSpellChecker(std::move(hunspell), utf8));
}

std::unique_ptr<HunspellSpellChecker> HunspellSpellChecker::openDefault(QString* error) {
    return open(defaultAffixPath(), defaultDictionaryPath(), error);
}

bool HunspellSpellChecker::isKnownWord(const QString& word) const {
    std::string encoded;
    if (m_utf8) {
        encoded = word.toStdString();
    } else {
        QStringEncoder encoder(m_hunspell->get_dict_encoding().c_str());
        if (!encoder.isValid()) {
            // Used when Qt does not know the encoding name given by the dictionary.
            encoder = QStringEncoder(QStringConverter::Latin1);
        }
        const QByteArray bytes = encoder.encode(word);
        if (encoder.hasError()) {
            return false; // a character the dictionary cannot even spell
        }
        encoded = bytes.toStdString();
    }
    // Only the lookup needs the lock; the conversion above works on local objects.
    std::lock_guard lock(m_mutex);
    return m_hunspell->spell(encoded);
}

bool HunspellSpellChecker::containsMisspelling(const QString& text) const {
    if (text.isEmpty()) {
        return false;
    }
    icu::BreakIterator* words = wordIterator();
    if (words == nullptr) {
        // Without word rules check the whole text as one word.
        return !isKnownWord(text);
    }
    const icu::UnicodeString input = UnicodeText::toIcu(text);
    words->setText(input);
    bool misspelled = false;
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
        const int32_t kind = words->getRuleStatus();
        // The status ranges run from letters through kana to ideographs; spaces, punctuation and
        // plain numbers lie below them. In "teh 42" only "teh" is looked up.
        const bool hasLetters = kind >= UBRK_WORD_LETTER && kind < UBRK_WORD_IDEO_LIMIT;
        if (hasLetters && !isKnownWord(text.mid(start, end - start))) {
            misspelled = true;
            // Leaves the loop instead of returning, so that the iterator is still reset below. It
            // outlives this call and refers to `input` without owning it.
            break;
        }
    }
    words->setText(icu::UnicodeString()); // do not keep pointing at a string about to go away
    return misspelled;
}

} // namespace kelvo
