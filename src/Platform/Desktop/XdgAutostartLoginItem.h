#pragma once

#include "Permissions/LoginItem.h"

#include <QString>

namespace kelvo {

// Starting at login through the XDG autostart folder: an entry
// "$XDG_CONFIG_HOME/autostart/com.brisklander.kelvo.desktop" that runs this executable.
// The status is read back from that file every time.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // `executable` defaults to this process's own executable; `autostartDir` to the user's folder.
    explicit XdgAutostartLoginItem(QString executable = {}, QString autostartDir = {});

    bool setEnabled(bool enabled) override;
    // True when the entry exists, is an application entry, and is neither hidden nor disabled.
    bool isEnabled() const override;

    QString filePath() const;
    // The last failure in words (where and why), empty after a success.
    QString lastError() const { return m_lastError; }

    // An Exec= value running `program` with no arguments, quoted as desktop entries require.
    static QString execValue(const QString& program);

private:
    QString m_executable;
    QString m_dir;
    QString m_lastError;
};

} // namespace kelvo
