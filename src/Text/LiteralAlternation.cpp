#include "Text/LiteralAlternation.h"

#include "Text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace kelvo {

LiteralAlternation::LiteralAlternation(const QStringList& keys) {
    m_nodes.emplace_back(); // root
    for (int index = 0; index < keys.size(); ++index) {
        const QString folded = UnicodeText::foldCase(keys[index]);
        if (folded.isEmpty()) {
            continue;
        }
        int node = 0;
        for (const QChar unit : folded) {
            const quint64 edge = (quint64(node) << 16) | unit.unicode();
            const auto found = m_edges.find(edge);
            if (found != m_edges.end()) {
                node = found->second;
            } else {
                m_nodes.emplace_back();
                const int created = int(m_nodes.size() - 1);
                m_edges.emplace(edge, created);
                node = created;
            }
        }
        if (m_nodes[size_t(node)].key < 0) {
            m_nodes[size_t(node)].key = index;
        }
    }
}

int LiteralAlternation::child(int node, char16_t unit) const {
    const auto found = m_edges.find((quint64(node) << 16) | unit);
    return found == m_edges.end() ? -1 : found->second;
}

QList<LiteralAlternation::Match> LiteralAlternation::findAll(const QString& text) const {
    QList<Match> matches;
    if (m_nodes.size() == 1 || text.isEmpty()) {
        return matches;
    }
    // Fold the text once, code point by code point, remembering where each code point starts in
    // the original and in the folded text. Full case folding maps each code point independently,
    // so a walk over the folded text from any code point start is the fold of the text from there.
    std::vector<qsizetype> pointStart;  // original offset of each code point, then text.size()
    std::vector<qsizetype> foldedStart; // folded offset of each code point, then folded.size()
    QString folded;
    folded.reserve(text.size() + text.size() / 8);
    pointStart.reserve(size_t(text.size()) + 1);
    foldedStart.reserve(size_t(text.size()) + 1);
    qsizetype i = 0;
    while (i < text.size()) {
        int width = 1;
        const char32_t c = UnicodeText::codePointAt(text, i, &width);
        pointStart.push_back(i);
        foldedStart.push_back(folded.size());
        if (c < 0x80) {
            folded.append(QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : char16_t(c)));
        } else {
            UChar out[16];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length =
                u_strFoldCase(out, 16, reinterpret_cast<const UChar*>(text.constData() + i), width,
                              U_FOLD_CASE_DEFAULT, &status);
            if (U_SUCCESS(status) && length > 0) {
                folded.append(reinterpret_cast<const QChar*>(out), length);
            } else {
                folded.append(QStringView(text).mid(i, width));
            }
        }
        i += width;
    }
    pointStart.push_back(text.size());
    foldedStart.push_back(folded.size());
    // Folded offset -> original offset where a code point starts there, else -1 (inside a fold).
    std::vector<qsizetype> originalAtFold(size_t(folded.size()) + 1, -1);
    for (size_t k = 0; k < pointStart.size(); ++k) {
        originalAtFold[size_t(foldedStart[k])] = pointStart[k];
    }

    const size_t points = pointStart.size() - 1;
    size_t p = 0;
    while (p < points) {
        int node = 0;
        int bestKey = -1;
        qsizetype bestEnd = -1;
        for (qsizetype f = foldedStart[p]; f < folded.size(); ++f) {
            node = child(node, folded[f].unicode());
            if (node < 0) {
                break;
            }
            const int key = m_nodes[size_t(node)].key;
            const qsizetype end = originalAtFold[size_t(f) + 1];
            if (key >= 0 && end >= 0 && (bestKey < 0 || key < bestKey)) {
                bestKey = key;
                bestEnd = end;
            }
        }
        if (bestKey < 0) {
            ++p;
            continue;
        }
        matches.append(Match{pointStart[p], bestEnd, bestKey});
        while (p < points && pointStart[p] < bestEnd) {
            ++p;
        }
    }
    return matches;
}

} // namespace kelvo
