#pragma once

#include "Hotkey/KeyEventSource.h"

#include <QStringList>

#include <vector>

namespace kelvo {

// An in-memory KeyEventSource for tests: records installs, re-enables and grab requests, refuses
// chosen grabs, and delivers events to the installed handler with press().
class FakeKeyEventSource : public KeyEventSource {
public:
    bool allowInstall = true;
    bool functionKeySupported = false;
    bool keyReleaseReported = true;
    // Grabs of these shortcuts are refused with a message, as a desktop that already uses them would.
    std::vector<Trigger> refused;
    // What verdictFor() answers: taken (by `takenBy`) for these, works for the rest, unchecked for
    // everything while `checks` is off.
    std::vector<Trigger> takenHere;
    QString takenBy = QStringLiteral("your desktop’s window menu");
    bool checks = true;
    bool escapeReaches = true;
    bool desktopPicksKeys = false;

    int installCount = 0;
    int reenableCount = 0;
    std::vector<KeyGrabRequest> grabHistory;

    bool install(Handler handler) override;
    void uninstall() override;
    void reenable() override { ++reenableCount; }
    QStringList setGrabs(const KeyGrabRequest& request) override;
    bool supportsFunctionKey() const override { return functionKeySupported; }
    bool reportsKeyRelease() const override { return keyReleaseReported; }
    ShortcutVerdict verdictFor(const Trigger& trigger) override;
    bool escapeReachesApp() const override { return escapeReaches; }
    bool desktopChoosesKeys() const override { return desktopPicksKeys; }

    bool isInstalled() const { return static_cast<bool>(m_handler); }
    // The problems changed without a grab request (as after a keymap change).
    void announceProblems(const QStringList& problems) { reportProblems(problems); }
    // Delivers one event; returns whether the handler consumed it (false when not installed).
    bool deliver(const KeyEvent& event);
    KeyGrabRequest currentGrabs() const {
        return grabHistory.empty() ? KeyGrabRequest() : grabHistory.back();
    }

private:
    Handler m_handler;
};

} // namespace kelvo
