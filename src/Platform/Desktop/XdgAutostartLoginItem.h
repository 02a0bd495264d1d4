#pragma once

#include "Permissions/LoginItem.h"

#include <QString>

#include <optional>

namespace kelvo {

// Starting at login through the XDG autostart folder: an entry
// "$XDG_CONFIG_HOME/autostart/com.brisklander.kelvo.desktop" (the installed desktop id) that runs
// this executable with --autostart, so it starts quietly into the tray. An installed copy (the
// `voxtrel` found on PATH) is named by its plain name, so the entry survives a reinstall into
// another prefix; any other copy by its absolute path. The status is read back from that file every
// time.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // `executable` defaults to this process's own executable; `autostartDir` to the user's folder;
    // `installedExecutable` to the `voxtrel` found on PATH (empty when there is none).
    explicit XdgAutostartLoginItem(QString executable = {}, QString autostartDir = {},
                                   std::optional<QString> installedExecutable = std::nullopt);

    bool setEnabled(bool enabled) override;
    // True when the entry exists, is an application entry, and is neither hidden nor disabled.
    bool isEnabled() const override;
    // On, but its Exec= is not the one this copy writes, and either this is the installed copy or
    // the program the entry names no longer exists.
    bool isOutdated() const override;
    // Why this copy must not be written into the entry by a repair: empty for the installed copy and
    // for a program that only its owner can replace (see untrustedReason).
    QString repairRefusal() const override;

    // Empty when `program` is a file owned by this user (or root) that neither it nor any folder
    // above it can be changed by anyone else: every part owned by this user or root and writable by
    // no group and no other user. Otherwise the first part that fails, in words. A program in /tmp
    // fails: after a reboot another user can create the same path.
    static QString untrustedReason(const QString& program);

    QString filePath() const;
    // The last failure in words (where and why), empty after a success.
    QString lastError() const { return m_lastError; }

    // An Exec= value running `program` with no arguments, quoted as desktop entries require.
    static QString execValue(const QString& program);
    // The whole Exec= value this copy writes, e.g. "voxtrel --autostart".
    QString execLine() const;

private:
    // The value of a key in the [Desktop Entry] group of the entry; nothing when absent.
    std::optional<QString> entryValue(const QString& key) const;
    bool isInstalledCopy() const;

    QString m_executable;
    QString m_installedExecutable;
    QString m_dir;
    QString m_lastError;
};

} // namespace kelvo
