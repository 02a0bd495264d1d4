/*
 * Runs ICU patterns on Qt strings: the constructor compiles once, and both replace methods build a
 * matcher over a converted copy of the text. ICU reports trouble through a status code, which the
 * replace methods turn into an unchanged text. A pattern that fails to compile leaves only the
 * error text set.
 */
#include "Text/IcuRegex.h"

#include "Text/UnicodeText.h"

#include <unicode/regex.h>
#include <unicode/utypes.h>

namespace kelvo {

IcuRegex::IcuRegex(const QString& pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const uint32_t flags = caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(UnicodeText::toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        m_error = QStringLiteral("regular expression does not compile at offset %1: %2")
                      .arg(parseError.offset)
                      .arg(QString::fromLatin1(u_errorName(status)));
        return;
    }
    m_pattern = std::move(compiled);
}

// Defined here because the header only forward-declares the ICU pattern type, which must be
// complete to be deleted.
IcuRegex::~IcuRegex() = default;

QString IcuRegex::replaceAll(const QString& text, const QString& replacementTemplate) const {
    if (!m_pattern || text.isEmpty()) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = UnicodeText::toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return text;
    }
    const icu::UnicodeString result = matcher->replaceAll(UnicodeText::toIcu(replacementTemplate), status);
    if (U_FAILURE(status)) {
        return text;
    }
    return UnicodeText::fromIcu(result);
}

QString IcuRegex::replaceEach(const QString& text,
                              const std::function<QString(const QString& match)>& replacement) const {
    if (!m_pattern || text.isEmpty()) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to its input instead of copying it, so the converted string must be a
    // local that outlives it.
    const icu::UnicodeString input = UnicodeText::toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    // End of the last match. With "a1b2" and a digit pattern the first match is 1 to 2: "a" is
    // copied, "1" goes to the callback, and copying resumes at 2.
    int32_t copied = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) {
            return text;
        }
        out.append(QStringView(text).mid(copied, start - copied));
        out.append(replacement(text.mid(start, end - start)));
        copied = end;
    }
    // find also returns false on failure, so only the status tells a finished search from a broken
    // one.
    if (U_FAILURE(status)) {
        return text;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

} // namespace kelvo
