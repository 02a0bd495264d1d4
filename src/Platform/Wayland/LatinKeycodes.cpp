/*
 * Works out which physical key types a given keysym, as evdev codes, by walking compiled xkb
 * keymaps. Each constructor first reads the US layout as a base, and a second keymap is then laid
 * over it, so keysyms the user's layout lacks on its unshifted level keep their US key. read()
 * picks the group that types Latin letters and fills the table; evdevCode() only looks things up
 * there, so no keymap is needed afterwards.
 */
#include "Platform/Wayland/LatinKeycodes.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace kelvo {

namespace {

// xkb key codes are evdev codes plus 8.
constexpr int kEvdevOffset = 8;

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

std::unique_ptr<xkb_keymap, KeymapDeleter> compile(const char* layout, const char* variant) {
    // Ignores the XKB_DEFAULT variables, so the result depends on the arguments alone. The keymap
    // holds its own reference to the context, which may therefore be released on return.
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return nullptr;
    const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
    return std::unique_ptr<xkb_keymap, KeymapDeleter>(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// The keysyms of `key` at `level` in `group`.
int symsAt(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group, xkb_level_index_t level,
           const xkb_keysym_t** syms) {
    return xkb_keymap_key_get_syms_by_level(keymap, key, group, level, syms);
}

// Counts the keys whose unshifted symbol is a single letter from a to z. A German group has 26 and
// passes; a Russian one has none.
bool typesLatin(xkb_keymap* keymap, xkb_layout_index_t group) {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    int letters = 0;
    for (xkb_keycode_t key = min; key <= max; ++key) {
        const xkb_keysym_t* syms = nullptr;
        const xkb_layout_index_t own = xkb_keymap_num_layouts_for_key(keymap, key);
        // A key with fewer groups is skipped here, not wrapped around as in read(), so it cannot
        // count for a group it does not define.
        if (own == 0 || group >= own)
            continue;
        if (symsAt(keymap, key, group, 0, &syms) == 1 && syms[0] >= XKB_KEY_a && syms[0] <= XKB_KEY_z)
            ++letters;
    }
    return letters >= 20;
}

} // namespace

LatinKeycodes::LatinKeycodes() {
    read(compile("us", "").get());
}

// The keymap stays the caller's: it is only read. With null, the US codes remain.
LatinKeycodes::LatinKeycodes(xkb_keymap* keymap) {
    read(compile("us", "").get());
    read(keymap);
}

std::optional<LatinKeycodes> LatinKeycodes::fromLayouts(const QString& layouts) {
    // "us,ru(phonetic)" → layout "us,ru", variant ",phonetic"
    QStringList names, variants;
    for (const QString& part : layouts.split(QLatin1Char(','))) {
        const qsizetype open = part.indexOf(QLatin1Char('('));
        names << (open < 0 ? part : part.left(open)).trimmed();
        // For "ru(phonetic)" the bracket is at 2, mid(3) gives "phonetic)" and chopped(1) drops
        // the closing bracket. A part without a variant still adds an empty one, which keeps both
        // lists aligned by position.
        variants << (open < 0 ? QString() : part.mid(open + 1).chopped(1).trimmed());
    }
    const auto keymap = compile(names.join(QLatin1Char(',')).toUtf8().constData(),
                                variants.join(QLatin1Char(',')).toUtf8().constData());
    if (!keymap)
        return std::nullopt;
    return LatinKeycodes(keymap.get());
}

void LatinKeycodes::read(xkb_keymap* keymap) {
    if (!keymap)
        return;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap);
    xkb_layout_index_t latin = 0;
    while (latin < groups && !typesLatin(keymap, latin))
        ++latin;
    // No group types Latin letters, so the first one is used.
    if (latin == groups)
        latin = 0;
    m_group = static_cast<int>(latin);
    QHash<quint32, int> codes;
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = min; key <= max; ++key) {
        // A key with fewer groups (the modifiers, usually one) serves every group with its own.
        const xkb_layout_index_t own = xkb_keymap_num_layouts_for_key(keymap, key);
        if (own == 0)
            continue;
        // The first level only: a chord names the unshifted key and holds Shift itself.
        const xkb_keysym_t* syms = nullptr;
        // The modulo wraps the group: with latin 1, a key with one group uses 0 and a key with two
        // uses 1.
        for (int i = 0, n = symsAt(keymap, key, latin % own, 0, &syms); i < n; ++i) {
            // If several keys type the same symbol, the lowest key code wins. Key code 38 is
            // stored as evdev 30.
            if (!codes.contains(syms[i]))
                codes.insert(syms[i], static_cast<int>(key) - kEvdevOffset);
        }
    }
    // Overwrites earlier entries: US has y on 21 and z on 44, and a German keymap read next swaps
    // them.
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        m_codes.insert(it.key(), it.value());
}

std::optional<int> LatinKeycodes::evdevCode(quint32 keysym) const {
    // The table holds unshifted symbols, so "D" is looked up as "d".
    const quint32 lower = xkb_keysym_to_lower(keysym);
    const auto it = m_codes.constFind(lower);
    if (it == m_codes.cend())
        return std::nullopt;
    return it.value();
}

} // namespace kelvo
