#pragma once

#include <QString>

#include <unicode/uversion.h>

#include <functional>
#include <memory>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace kelvo {

// A compiled ICU regular expression over UTF-16 text. Positions are UTF-16 code units, `\s` is
// any Unicode white space, `\b` the ICU default word boundary. A compiled pattern is immutable and
// may be shared between threads; each call creates its own matcher.
class IcuRegex {
public:
    explicit IcuRegex(const QString& pattern, bool caseInsensitive = false);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    bool isValid() const { return m_pattern != nullptr; }
    // Why the pattern did not compile (empty when it did).
    QString errorText() const { return m_error; }

    // Replaces every non-overlapping match, left to right, by the expanded template ($1 is the
    // first group, "\$" a dollar sign). Returns the text unchanged when the pattern is invalid or
    // matching fails.
    QString replaceAll(const QString& text, const QString& replacementTemplate) const;

    // Replaces every non-overlapping match by what `replacement` returns for the matched text,
    // which is inserted literally. Returns the text unchanged when the pattern is invalid or
    // matching fails.
    QString replaceEach(const QString& text,
                        const std::function<QString(const QString& match)>& replacement) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
    QString m_error;
};

} // namespace kelvo
