#pragma once

#include "Injection/SelectionReader.h"

namespace kelvo {

// Answers with a fixed selection (or nothing) and counts the questions.
class FakeSelectionReader final : public SelectionReader {
public:
    QCoro::Task<std::optional<QString>> selectedText() override {
        ++calls;
        co_return answer;
    }

    std::optional<QString> answer;
    int calls = 0;
};

} // namespace kelvo
