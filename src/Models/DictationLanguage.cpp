/*
 * Keeps one constant language table and finds entries in it by code. The lookup runs over the list
 * that the first call of all() builds, and both functions return references into that static list,
 * so callers may keep them while the program runs.
 */
#include "Models/DictationLanguage.h"

namespace kelvo {

const std::vector<DictationLanguage>& DictationLanguage::all() {
    static const std::vector<DictationLanguage> list = [] {
        const std::pair<const char*, const char*> coded[] = {
            {"Estonian", "et"},   {"English", "en"},  {"Finnish", "fi"},    {"Latvian", "lv"},
            {"Lithuanian", "lt"}, {"Russian", "ru"},  {"German", "de"},     {"French", "fr"},
            {"Spanish", "es"},    {"Italian", "it"},  {"Portuguese", "pt"}, {"Dutch", "nl"},
            {"Polish", "pl"},     {"Swedish", "sv"},  {"Danish", "da"},     {"Ukrainian", "uk"},
            {"Czech", "cs"},      {"Greek", "el"},    {"Romanian", "ro"},   {"Hungarian", "hu"},
            {"Bulgarian", "bg"},  {"Croatian", "hr"}, {"Slovak", "sk"},     {"Slovenian", "sl"},
            {"Maltese", "mt"},
        };
        std::vector<DictationLanguage> out;
        // This entry must stay first, because named() returns the front of the list as its
        // fallback.
        out.push_back({QStringLiteral("Auto-detect"), std::nullopt});
        for (const auto& [name, code] : coded)
            out.push_back({QString::fromLatin1(name), QString::fromLatin1(code)});
        return out;
    }();
    return list;
}

const DictationLanguage& DictationLanguage::named(const std::optional<QString>& code) {
    const auto& list = all();
    if (code) {
        for (const DictationLanguage& language : list) {
            // Codes are compared exactly: "et" finds Estonian, while "ET" or "et-EE" matches
            // nothing and ends at "Auto-detect".
            if (language.code == code)
                return language;
        }
    }
    return list.front();
}

} // namespace kelvo
