#pragma once

#include "Models/AIProvider.h"
#include "Models/ModelTier.h"
#include "Models/TranscriptionModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kelvo {

// One entry of the user's ordered list of modes: which engine transcribes, what the AI does with
// the text and how the result is delivered. A plain value compared by all fields.
//
// The optional flags exist so that modes stored before they were added still decode; for each of
// them only an explicit true switches the feature on (use the accessors such as `commandMode()`).
struct Mode {
    QUuid id = QUuid::createUuid();
    QString name;
    TranscriptionModel transcriptionModel = TranscriptionModel::parakeetV3;
    AIProvider aiProvider = AIProvider::none;
    QString aiModel;       // empty: the provider's default model at request time
    QString cleanupPrompt; // the user's own instructions, appended to the clean-up prompt
    bool autoInsert = true;
    std::optional<QString> languageHint; // language code for the engine; absent: detect
    std::optional<bool> isCommand;
    std::optional<bool> pressReturnAfterInsert;
    std::optional<bool> autoTone;
    std::optional<bool> removeFillers;
    std::optional<bool> tidyText;
    std::optional<QString> translateTo; // read it through translatesTo()
    // Transcribe on the user's own speech server (settings "speechServerURL"/"speechServerModel").
    // `transcriptionModel` then stays an on-device engine: the one used when the server can't be
    // reached, and the one a version that does not know this key uses. Stored only when present.
    std::optional<bool> speechServer;

    bool operator==(const Mode&) const = default;

    // The three built-in modes "As spoken", "Polished" and "Command", with fixed ids.
    static const std::vector<Mode>& builtins();
    static QUuid asSpokenID();
    static QUuid polishedID();
    static QUuid commandID();
    // The instructions of "Polished", also the reset value of the editor's instructions field.
    static QString defaultCleanupPrompt();

    bool commandMode() const { return isCommand.value_or(false); }
    bool pressesReturn() const { return pressReturnAfterInsert.value_or(false); }
    bool adaptsTone() const { return autoTone.value_or(false); }
    bool removesFillers() const { return removeFillers.value_or(false); }
    bool tidiesText() const { return tidyText.value_or(false); }
    bool usesSpeechServer() const { return speechServer.value_or(false); }
    // The engine on this computer that stands in for the speech server: the mode's engine when it
    // is an on-device one, else Parakeet.
    TranscriptionModel onDeviceEngine() const;

    // One-line description for lists and menus, e.g. "Local speech  ·  Claude clean-up".
    QString summary() const;
    // The translation target with surrounding white space removed; absent when blank.
    std::optional<QString> translatesTo() const;
    // The tier whose model id equals `aiModel` exactly, for providers with tiers.
    std::optional<ModelTier> chosenTier() const;

    // JSON object form. Absent optional fields are left out (never null).
    QJsonObject toJson() const;
    // Requires the seven fixed keys; the optional ones may be missing or null. A wrong JSON type,
    // an unparsable id or an unknown enumeration value fails the whole mode. Unknown keys are
    // ignored, which is how older versions read the "speechServer" key.
    static std::optional<Mode> fromJson(const QJsonValue& value);

    // The stored list: a compact JSON array, decoded all-or-nothing.
    static QByteArray encodeList(const std::vector<Mode>& modes);
    static std::optional<std::vector<Mode>> decodeList(const QByteArray& bytes);
};

size_t qHash(const Mode& mode, size_t seed = 0) noexcept;

} // namespace kelvo
