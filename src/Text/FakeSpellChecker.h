#pragma once

#include "Text/SpellChecker.h"

#include <QSet>
#include <QStringList>

namespace kelvo {

// SpellChecker for tests: knows exactly the words it is given (compared ignoring case). Words are
// runs of letters, marks and apostrophes. Counts its calls, so tests can see when it was asked.
class FakeSpellChecker : public SpellChecker {
public:
    explicit FakeSpellChecker(const QStringList& knownWords = {});

    void addKnownWord(const QString& word);
    bool containsMisspelling(const QString& text) const override;

    int callCount() const { return m_calls; }

private:
    QSet<QString> m_known;
    mutable int m_calls = 0;
};

} // namespace kelvo
