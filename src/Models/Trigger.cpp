/*
 * Builds shortcuts, names their keys for display and converts them to and from JSON. Every trigger
 * comes from `fnKey()` or `keyCombo()`, including decoded ones, because the constructor is
 * private. Decoding runs in two stages: `fromJsonBytes` checks the syntax and that the top level
 * is an object, then `fromJson` checks the shape and the fields. Either stage reports failure as
 * nullopt, plus a text when the caller passed an `error` pointer.
 */
#include "Models/Trigger.h"

#include "Models/JsonFields.h"

#include <QJsonDocument>

namespace kelvo {

// The payload is always the same empty one, so two fn triggers are equal under the defaulted
// comparison, which looks at all four fields.
Trigger Trigger::fnKey() {
    return Trigger(Kind::fnKey, 0, TriggerModifiers(), QString());
}

Trigger Trigger::keyCombo(qint64 keyCode, TriggerModifiers modifiers, QString label) {
    return Trigger(Kind::keyCombo, keyCode, modifiers, std::move(label));
}

Trigger Trigger::defaultDictation() {
    return keyCombo(spaceKeyCode, TriggerModifiers(TriggerModifiers::option), QStringLiteral("Space"));
}

Trigger Trigger::defaultCycle() {
    // The modifiers combine to 2 | 4 = 6. The label is passed by hand and not derived from code
    // 46, so the two must be changed together.
    return keyCombo(46, TriggerModifiers(TriggerModifiers::option | TriggerModifiers::control),
                    QStringLiteral("M"));
}

// `symbols()` ends in "+" whenever it is not empty, so plain concatenation is enough: "Ctrl+Alt+"
// and "M" give "Ctrl+Alt+M", while no modifiers leave just "M".
QString Trigger::displayText() const {
    if (isFnKey())
        return QStringLiteral("fn");
    return m_modifiers.symbols() + m_label;
}

// The switch comes first, so for a listed code `characters` is never looked at: code 36 gives the
// return arrow whatever text came with the key.
QString Trigger::label(qint64 keyCode, const std::optional<QString>& characters) {
    switch (keyCode) {
    case 49:
        return QStringLiteral("Space");
    case 36:
        return QStringLiteral("\u21A9");
    case 76:
        return QStringLiteral("\u2305");
    case 48:
        return QStringLiteral("\u21E5");
    case 51:
        return QStringLiteral("\u232B");
    case 117:
        return QStringLiteral("\u2326");
    case 53:
        return QStringLiteral("\u238B");
    case 123:
        return QStringLiteral("\u2190");
    case 124:
        return QStringLiteral("\u2192");
    case 125:
        return QStringLiteral("\u2193");
    case 126:
        return QStringLiteral("\u2191");
    case 122:
        return QStringLiteral("F1");
    case 120:
        return QStringLiteral("F2");
    case 99:
        return QStringLiteral("F3");
    case 118:
        return QStringLiteral("F4");
    case 96:
        return QStringLiteral("F5");
    case 97:
        return QStringLiteral("F6");
    case 98:
        return QStringLiteral("F7");
    case 100:
        return QStringLiteral("F8");
    case 101:
        return QStringLiteral("F9");
    case 109:
        return QStringLiteral("F10");
    case 103:
        return QStringLiteral("F11");
    case 111:
        return QStringLiteral("F12");
    // Keys that type nothing: named, so the shortcut reads as the key.
    case 72:
        return QStringLiteral("Volume Up");
    case 73:
        return QStringLiteral("Volume Down");
    case 74:
        return QStringLiteral("Mute");
    case 110:
        return QStringLiteral("Menu");
    // Keys stored above the standard codes (256 + their Linux input code).
    case 256 + 99:
        return QStringLiteral("Print");
    case 256 + 119:
        return QStringLiteral("Pause");
    case 256 + 163:
        return QStringLiteral("Next Track");
    case 256 + 164:
        return QStringLiteral("Play/Pause");
    case 256 + 165:
        return QStringLiteral("Previous Track");
    case 256 + 166:
        return QStringLiteral("Stop");
    default:
        break;
    }
    // A lone space would be invisible as a label, so it falls through to the code. Typed "a"
    // becomes "A"; an unlisted code 200 with no characters becomes "key200".
    if (characters && !characters->isEmpty() && *characters != QStringLiteral(" "))
        return characters->toUpper();
    return QStringLiteral("key") + QString::number(keyCode);
}

QJsonObject Trigger::toJson() const {
    if (isFnKey())
        return QJsonObject{{QLatin1String("fnKey"), QJsonObject()}};
    const QJsonObject inner{{QLatin1String("keyCode"), m_keyCode},
                            {QLatin1String("modifiers"), m_modifiers.rawValue},
                            {QLatin1String("label"), m_label}};
    return QJsonObject{{QLatin1String("keyCombo"), inner}};
}

// QJsonObject keeps its keys sorted, so equal triggers give identical bytes, and the inner keys
// come out as keyCode, label, modifiers whatever order `toJson` lists them in.
QByteArray Trigger::toJsonBytes() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Trigger> Trigger::fromJson(const QJsonObject& object, QString* error) {
    // Lets each check below fail in one statement; the text is dropped when the caller passed no
    // `error`.
    const auto fail = [error](const QString& text) -> std::optional<Trigger> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // Only the two case names count; other keys are ignored, as by any keyed decoding.
    const bool hasFn = object.contains(QLatin1String("fnKey"));
    const bool hasCombo = object.contains(QLatin1String("keyCombo"));
    // Equal flags mean neither key or both, so `{}` and an object holding both cases are refused
    // by the same test.
    if (hasFn == hasCombo)
        return fail(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasFn) {
        // Only the type is checked; whatever the object contains is ignored.
        if (!object.value(QLatin1String("fnKey")).isObject())
            return fail(QStringLiteral("The value of \"fnKey\" is not an object."));
        return fnKey();
    }
    const QJsonValue payload = object.value(QLatin1String("keyCombo"));
    if (!payload.isObject())
        return fail(QStringLiteral("The value of \"keyCombo\" is not an object."));
    const QJsonObject inner = payload.toObject();
    // All three fields are read before any is judged, and the checks then run in a fixed order. If
    // several are bad, the error names the first of keyCode, modifiers and label.
    const auto keyCode = JsonFields::integer(inner, QLatin1StringView("keyCode"));
    const auto modifiers = JsonFields::integer(inner, QLatin1StringView("modifiers"));
    const auto label = JsonFields::string(inner, QLatin1StringView("label"));
    if (!keyCode)
        return fail(QStringLiteral("\"keyCode\" is missing or not an integer."));
    if (!modifiers)
        return fail(QStringLiteral("\"modifiers\" is missing or not an integer."));
    if (!label)
        return fail(QStringLiteral("\"label\" is missing or not a string."));
    // The label is taken as stored and not recomputed from the key code. Since it counts in
    // equality, the same key stored with another label is a different trigger.
    return keyCombo(*keyCode, TriggerModifiers(*modifiers), *label);
}

std::optional<Trigger> Trigger::fromJsonBytes(const QByteArray& bytes, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("The data is not valid JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    // Valid JSON can still have an array at the top level, such as `[]`, which passes the syntax
    // check and is refused here.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("Expected a JSON object for a shortcut.");
        return std::nullopt;
    }
    return fromJson(doc.object(), error);
}

} // namespace kelvo
