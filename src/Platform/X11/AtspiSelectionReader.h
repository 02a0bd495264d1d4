#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kelvo {

// Reads the selected text of the focused accessible object over the AT-SPI accessibility bus.
// It follows focus changes from the moment it is created; each question is answered with a short
// D-Bus timeout so an unresponsive application cannot stall this one.
class AtspiSelectionReader {
public:
    AtspiSelectionReader();
    ~AtspiSelectionReader();
    AtspiSelectionReader(const AtspiSelectionReader&) = delete;
    AtspiSelectionReader& operator=(const AtspiSelectionReader&) = delete;

    // Whether the desktop runs an accessibility bus this process can reach. libatspi ends the
    // process when it cannot reach one, so nothing calls it before this says yes.
    static bool busReachable();

    // Whether the accessibility bus could be reached.
    bool isAvailable() const;

    // The selection of the focused object, when that object belongs to process `pid` (the owner of
    // the active window; 0 to skip the check). Nothing when there is no selection or it cannot be read.
    std::optional<QString> selectedText(qint64 pid) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kelvo
