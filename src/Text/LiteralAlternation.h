#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

namespace kelvo {

// Finds literal keys in a text case-insensitively, with exactly the matches an ICU pattern
// "key1|key2|…" (keys escaped, case-insensitive) finds: non-overlapping, left to right, and at one
// position the first key in list order that matches. Case-insensitive means the full Unicode case
// folds of the matched text and of the key are equal, and a match ends on a code point boundary.
//
// A trie over the folded keys makes this one short walk per text position, where the regular
// expression engine tries every key in turn at every position.
class LiteralAlternation {
public:
    struct Match {
        qsizetype start = 0; // UTF-16 offsets in the searched text
        qsizetype end = 0;
        int key = -1; // index into the key list
    };

    // Keys in priority order. Empty keys never match.
    explicit LiteralAlternation(const QStringList& keys);

    QList<Match> findAll(const QString& text) const;

private:
    int child(int node, char16_t unit) const;

    struct Node {
        int key = -1; // lowest index of a key whose fold ends here
    };
    std::vector<Node> m_nodes;
    std::unordered_map<quint64, int> m_edges; // (node << 16 | unit) -> node
};

} // namespace kelvo
