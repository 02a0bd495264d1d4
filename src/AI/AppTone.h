#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// Tone paragraphs for the clean-up prompt, chosen from the application that receives the text.
// Each list holds lower-case fragments of application ids; the first list with a fragment that
// occurs anywhere inside the lower-cased id decides (order: chat, email, code, docs).
class AppTone {
public:
    static const QStringList& chat();
    static const QStringList& email();
    static const QStringList& code();
    static const QStringList& docs();

    static QString chatTone();
    static QString emailTone();
    static QString codeTone();
    static QString docsTone();

    // The tone paragraph for an application id, or nothing (no id, empty id, or no list matches).
    static std::optional<QString> directive(const std::optional<QString>& bundleID);
};

} // namespace kelvo
