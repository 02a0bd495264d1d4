#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kelvo {

// Reads the text selected in the focused application without touching the clipboard,
// for example through the accessibility bus. Nothing when it cannot be read.
class SelectionReader {
public:
    virtual ~SelectionReader() = default;
    virtual QCoro::Task<std::optional<QString>> selectedText() = 0;
};

} // namespace kelvo
