/*
 * Starts the base keycap with an empty label and lets setTrigger() fill it, so construction and
 * later changes share one rule.
 */
#include "UI/Widgets/TriggerKeycap.h"

namespace kelvo {

TriggerKeycap::TriggerKeycap(const Trigger& trigger, QWidget* parent)
    : Keycap(QString(), std::nullopt, parent) {
    setTrigger(trigger);
}

void TriggerKeycap::setTrigger(const Trigger& trigger) {
    if (trigger.kind() == Trigger::Kind::fnKey)
        setLabel(QStringLiteral("fn"), IconRole::globe);
    else
        setLabel(trigger.displayText());
}

} // namespace kelvo
