#pragma once

#include "Permissions/PermissionsProbe.h"

namespace kelvo {

// Answers with whatever the test set, counting the questions.
class FakePermissionsProbe final : public PermissionsProbe {
public:
    MicrophoneStatus microphoneStatus() override {
        ++microphoneQueries;
        return microphone;
    }
    QString inputControlProblem() override {
        ++inputQueries;
        return inputProblem;
    }

    MicrophoneStatus microphone = MicrophoneStatus::authorized;
    QString inputProblem; // empty: input control works
    int microphoneQueries = 0;
    int inputQueries = 0;
};

} // namespace kelvo
