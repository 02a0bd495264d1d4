#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

// A language the engines and the translation know, by English name and code. The entry without a
// code ("Auto-detect") stands for no language hint.
struct DictationLanguage {
    QString name;
    std::optional<QString> code;

    bool operator==(const DictationLanguage&) const = default;

    // The fixed list of 26 entries: "Auto-detect" followed by the 25 coded languages.
    static const std::vector<DictationLanguage>& all();
    // The entry with this code; "Auto-detect" for no code or a code not in the list.
    static const DictationLanguage& named(const std::optional<QString>& code);
};

} // namespace kelvo
