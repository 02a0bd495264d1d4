#pragma once

#include "Permissions/PermissionsProbe.h"

#include <QHash>
#include <QList>

namespace kelvo {

// Answers with whatever the test set, counting the questions.
class FakePermissionsProbe final : public PermissionsProbe {
public:
    MicrophoneStatus microphoneStatus() override {
        ++microphoneQueries;
        return microphone;
    }
    QFuture<MicrophoneDevice> microphoneDeviceLater() override { return QtFuture::makeReadyFuture(device); }
    QString inputControlProblem() override {
        ++inputQueries;
        return inputProblem;
    }

    // The set status of a capability; without one, ready while `inputProblem` is empty and
    // unavailable with it otherwise.
    CapabilityStatus capabilityStatus(Capability capability) override {
        ++capabilityQueries;
        if (capabilities.contains(capability))
            return capabilities.value(capability);
        return inputProblem.isEmpty() ? CapabilityStatus::ready()
                                      : CapabilityStatus::unavailable(inputProblem);
    }

    // Records the capability and answers with `fixProblem`.
    QCoro::Task<QString> fix(Capability capability) override {
        fixes << capability;
        co_return QString(fixProblem); // a copy: the task would move from the member
    }
    // Stands for a change the desktop reports by itself.
    void reportChange() { notifyChanged(); }

    MicrophoneStatus microphone = MicrophoneStatus::authorized;
    MicrophoneDevice device; // empty: the server said nothing about its microphone
    QString inputProblem;    // empty: input control works
    QHash<Capability, CapabilityStatus> capabilities;
    QList<Capability> fixes;
    QString fixProblem;
    int microphoneQueries = 0;
    int inputQueries = 0;
    int capabilityQueries = 0;
};

} // namespace kelvo
