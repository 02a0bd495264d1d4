/*
 * Answers as a key event source from plain public fields and logs what it was asked, so a test
 * sets the fields, drives the code that uses the source and reads the log back.
 */
#include "Hotkey/FakeKeyEventSource.h"

#include <algorithm>

namespace kelvo {

bool FakeKeyEventSource::install(Handler handler) {
    // Counted before the refusal, so failed attempts show up too.
    ++installCount;
    if (!allowInstall)
        return false;
    m_handler = std::move(handler);
    return true;
}

void FakeKeyEventSource::uninstall() {
    m_handler = nullptr;
    // The empty request at the end of the history makes currentGrabs() report nothing held.
    grabHistory.push_back(KeyGrabRequest());
}

QStringList FakeKeyEventSource::setGrabs(const KeyGrabRequest& request) {
    grabHistory.push_back(request);
    QStringList problems;
    for (const auto& t : {request.dictation, request.cycle}) {
        if (t && std::find(refused.begin(), refused.end(), *t) != refused.end())
            problems.append(QStringLiteral("%1 is already used by another program.").arg(t->displayText()));
    }
    return problems;
}

ShortcutVerdict FakeKeyEventSource::verdictFor(const Trigger& trigger) {
    if (!checks)
        return ShortcutVerdict::unchecked();
    // Looks at takenHere alone; a trigger listed in refused still gets works.
    if (std::find(takenHere.begin(), takenHere.end(), trigger) != takenHere.end())
        return ShortcutVerdict::taken(takenBy);
    return ShortcutVerdict::works();
}

bool FakeKeyEventSource::deliver(const KeyEvent& event) {
    return m_handler ? m_handler(event) : false;
}

} // namespace kelvo
