#pragma once

#include "Models/Trigger.h"
#include "UI/Widgets/Keycap.h"

namespace kelvo {

// The keycap of a shortcut: "fn" with a globe for the fn key, otherwise the shortcut's display text
// ("Alt+Space").
class TriggerKeycap : public Keycap {
    Q_OBJECT
public:
    explicit TriggerKeycap(const Trigger& trigger, QWidget* parent = nullptr);

    void setTrigger(const Trigger& trigger);
};

} // namespace kelvo
