#pragma once

#include "Injection/Sleeper.h"

#include <QDateTime>

namespace kelvo {

// Time as the controller sees it: suspending waits (notice display time, live-preview pauses,
// the paste timeline) and the current moment (the undo window). Injected so tests move time by
// hand instead of sleeping.
class Clock : public Sleeper {
public:
    virtual QDateTime now() const = 0;
};

} // namespace kelvo
