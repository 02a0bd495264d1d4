#pragma once

#include "Models/TriggerModifiers.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kelvo {

// A shortcut: the fn/Globe key alone, or one key (by its stored key code) with an exact set of
// modifiers and the label recorded for the key. Two key combinations are equal when code,
// modifiers and label are all equal.
class Trigger {
public:
    enum class Kind { fnKey, keyCombo };

    // Key codes with a fixed meaning in the matching rules.
    static constexpr qint64 spaceKeyCode = 49;
    static constexpr qint64 escapeKeyCode = 53;
    static constexpr qint64 functionKeyCode = 63;

    static Trigger fnKey();
    static Trigger keyCombo(qint64 keyCode, TriggerModifiers modifiers, QString label);
    // Alt+Space, the dictation shortcut when nothing (decodable) is stored.
    static Trigger defaultDictation();
    // Ctrl+Alt+M, offered for mode cycling.
    static Trigger defaultCycle();

    Kind kind() const { return m_kind; }
    bool isFnKey() const { return m_kind == Kind::fnKey; }
    // The payload of a key combination (0, no modifiers and empty for fn).
    qint64 keyCode() const { return m_keyCode; }
    TriggerModifiers modifiers() const { return m_modifiers; }
    QString label() const { return m_label; }

    // The display form: "Alt+Space", "Ctrl+Alt+M", a bare label without modifiers, or "fn".
    QString displayText() const;

    // The label of a key: the fixed table first, then the characters it types (upper-cased, unless
    // empty or a single space), else "key" and the code.
    static QString label(qint64 keyCode, const std::optional<QString>& characters);

    // {"fnKey":{}} or {"keyCombo":{"keyCode":49,"modifiers":2,"label":"Space"}}.
    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // Exactly one of the two outer keys is required, else the error text is
    // "Invalid number of keys found, expected one."; a key combination needs all three inner keys.
    static std::optional<Trigger> fromJson(const QJsonObject& object, QString* error = nullptr);
    static std::optional<Trigger> fromJsonBytes(const QByteArray& bytes, QString* error = nullptr);

    bool operator==(const Trigger&) const = default;

private:
    Trigger(Kind kind, qint64 keyCode, TriggerModifiers modifiers, QString label)
        : m_kind(kind), m_keyCode(keyCode), m_modifiers(modifiers), m_label(std::move(label)) {}

    Kind m_kind = Kind::fnKey;
    qint64 m_keyCode = 0;
    TriggerModifiers m_modifiers;
    QString m_label;
};

} // namespace kelvo
